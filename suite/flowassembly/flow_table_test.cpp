#include "suite/flowassembly/flow_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace flowstore {
namespace {

FlowKey key(std::uint32_t n) {
    FlowKey k;
    k.first[15] = static_cast<std::uint8_t>(n);
    k.second[0] = static_cast<std::uint8_t>(n >> 8);
    k.firstPort = static_cast<int>(n % 7);
    k.protocol = 6;
    return k;
}

// Random adds and removals, with growth and long probe runs, find what a map finds.
TEST(FlowTable, FindsWhatAMapFindsThroughAddsAndRemovals) {
    FlowTable<std::uint32_t> table;
    std::map<FlowKey, std::uint32_t> reference;
    std::mt19937 random(14);
    for (int round = 0; round < 60000; ++round) {
        const std::uint32_t n = random() % 3000;
        const FlowKey k = key(n);
        const std::size_t at = table.find(k);
        const auto it = reference.find(k);
        ASSERT_EQ(at == table.npos, it == reference.end()) << round;
        if (it == reference.end()) {
            table.insert(k, n);
            reference.emplace(k, n);
        } else {
            ASSERT_EQ(table[at].value, it->second) << round;
            if (random() % 2) {
                table.erase(at);
                reference.erase(it);
            }
        }
        ASSERT_EQ(table.size(), reference.size()) << round;
    }
    // Many at once (one pass that places every flow anew), then a few (one by one).
    for (const auto& [every, rest] : {std::pair{2u, 1u}, std::pair{16u, 0u}}) {
        std::vector<std::size_t> some;
        for (std::size_t i = 0; i < table.size(); ++i)
            if (table[i].value % every == rest)
                some.push_back(i);
        table.eraseAll(some);
        std::erase_if(reference, [&](const auto& e) { return e.second % every == rest; });
        ASSERT_EQ(table.size(), reference.size()) << every;
        for (const auto& [k, n] : reference) {
            const std::size_t at = table.find(k);
            ASSERT_NE(at, table.npos) << every << " " << n;
            EXPECT_EQ(table[at].value, n);
        }
    }
}

FlowKey keyOf(int i) {
    FlowKey k;
    k.first[15] = static_cast<std::uint8_t>(i);
    k.first[14] = static_cast<std::uint8_t>(i >> 8);
    k.firstPort = 1000 + i % 7;
    k.protocol = 17;
    return k;
}

// Hashes that share a few homes and often their low half too, so that probe runs are long,
// wrap around the table's end and hold slots whose hash parts match other keys'.
std::uint64_t hashOf(int i, int spread) {
    return static_cast<std::uint64_t>(255 - i % spread) << 56 | static_cast<std::uint64_t>(i % 5);
}

// With hash parts in the slots (the collector's table), every key put in is found with its value
// until it is erased, one by one (backward-shift deletion) or many at once (the table made anew),
// and never after.
TEST(FlowTable, TaggedSlotsFindWhatIsHeldWhenHashesCollide) {
    using Tagged = FlowTable<int, std::uint64_t>;
    for (const int spread : {1, 3, 256}) {
        Tagged table;
        std::map<int, int> held;  // key number -> value
        auto check = [&] {
            ASSERT_EQ(table.size(), held.size());
            for (int i = 0; i < 700; ++i) {
                const std::size_t at = table.find(keyOf(i), hashOf(i, spread));
                if (held.contains(i)) {
                    ASSERT_NE(at, Tagged::npos) << i;
                    EXPECT_EQ(table[at].value, held[i]);
                } else {
                    EXPECT_EQ(at, Tagged::npos) << i;
                }
            }
        };
        for (int i = 0; i < 600; ++i) {
            table.insert(keyOf(i), hashOf(i, spread), i * 10);
            held[i] = i * 10;
        }
        check();
        for (int i = 0; i < 600; i += 3) {
            table.erase(table.find(keyOf(i), hashOf(i, spread)));
            held.erase(i);
        }
        check();
        // A few (erased one by one), then many (the table made anew).
        for (const auto& [from, to] : {std::pair{1, 40}, std::pair{40, 600}}) {
            std::vector<std::size_t> indices;
            for (int i = from; i < to; ++i)
                if (i % 3 == 1) {
                    indices.push_back(table.find(keyOf(i), hashOf(i, spread)));
                    held.erase(i);
                }
            table.eraseAll(indices);
            check();
        }
        check();
        table.clear();
        held.clear();
        check();
        table.insert(keyOf(5), hashOf(5, spread), 1);
        held[5] = 1;
        check();
    }
}

// takeAll hands on the flows it removes in the order of their indices, whether it removes them
// one by one (a few) or in one pass (many), and the flows kept stay in their order, found.
TEST(FlowTable, TakeAllHandsOnInOrderAndKeepsTheOthersOrder) {
    using Tagged = FlowTable<int, std::uint64_t>;
    for (const int every : {2, 3, 50}) {
        Tagged table;
        for (int i = 0; i < 500; ++i)
            table.insert(keyOf(i), hashOf(i, 256), i);
        std::vector<std::size_t> indices;
        std::vector<int> expectTaken, expectKept;
        for (int i = 0; i < 500; ++i) {
            if (i % every == 0)
                indices.push_back(static_cast<std::size_t>(i));
            (i % every == 0 ? expectTaken : expectKept).push_back(i);
        }
        std::vector<int> taken;
        table.takeAll(indices, [&](const Tagged::Entry& e) { taken.push_back(e.value); });
        EXPECT_EQ(taken, expectTaken) << every;
        ASSERT_EQ(table.size(), expectKept.size()) << every;
        for (std::size_t i = 0; i < table.size(); ++i) {
            // Removed one by one, the last flows fill the gaps; in one pass, the order stays.
            if (every != 50) {
                EXPECT_EQ(table[i].value, expectKept[i]) << every;
            }
            EXPECT_EQ(table.find(keyOf(table[i].value), hashOf(table[i].value, 256)), i);
        }
        for (int i : expectTaken)
            EXPECT_EQ(table.find(keyOf(i), hashOf(i, 256)), Tagged::npos) << every << " " << i;
    }
}

// Keys order as their bytes and ports do, first address first.
TEST(FlowTable, KeysOrderByAddressesThenPorts) {
    Ipv6Address low{}, high{};
    high[7] = 1;
    low[8] = 0xff;
    EXPECT_LT(compareAddresses(low, high), 0);
    EXPECT_GT(compareAddresses(high, low), 0);
    EXPECT_EQ(compareAddresses(high, high), 0);
    std::vector<FlowKey> keys;
    for (std::uint32_t n = 0; n < 600; n += 7)
        keys.push_back(key(n * 263));
    std::vector<FlowKey> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    std::sort(keys.begin(), keys.end(), [](const FlowKey& a, const FlowKey& b) {
        if (const int c = std::memcmp(a.first.data(), b.first.data(), 16))
            return c < 0;
        if (a.firstPort != b.firstPort)
            return a.firstPort < b.firstPort;
        return std::memcmp(a.second.data(), b.second.data(), 16) < 0;
    });
    EXPECT_TRUE(std::equal(keys.begin(), keys.end(), sorted.begin()));
}

}  // namespace
}  // namespace flowstore
