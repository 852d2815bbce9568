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
