#include "suite/collector/pairing_table.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

namespace flowcollect {
namespace {

flowstore::FlowKey keyOf(int i) {
    flowstore::FlowKey k;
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

// Every key put in is found with its value until it is erased, one by one (backward-shift
// deletion) or many at once (the table made anew), and never after.
TEST(PairingTableTest, FindsWhatIsHeldThroughInsertsAndErasures) {
    for (const int spread : {1, 3, 256}) {
        PairingTable<int> table;
        std::map<int, int> held;  // key number -> value
        auto check = [&] {
            ASSERT_EQ(table.size(), held.size());
            for (int i = 0; i < 700; ++i) {
                const std::size_t at = table.find(keyOf(i), hashOf(i, spread));
                if (held.contains(i)) {
                    ASSERT_NE(at, PairingTable<int>::npos) << i;
                    EXPECT_EQ(table[at].value, held[i]);
                } else {
                    EXPECT_EQ(at, PairingTable<int>::npos) << i;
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

}  // namespace
}  // namespace flowcollect
