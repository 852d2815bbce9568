// The writer's map of sums: every key keeps its own sum, whatever the keys' hashes share, through
// the map's growth and after it is emptied for the next batch.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "suite/flowstore/sqlite/totals_map.h"

namespace flowstore {
namespace {

struct MapCase {
    const char* id;
    std::size_t keys;   // distinct keys
    std::size_t adds;   // additions, spread over the keys
    std::int64_t span;  // each key part lies in [-span, span]
};

// A map filled with random keys holds the same sums as a std::map, in the order the keys came.
TEST(TotalsMap, HoldsEachKeysSumInTheOrderTheKeysCame) {
    const MapCase cases[] = {
        {"few.keys", 3, 100, 5},
        {"grows.past.its.first.slots", 5000, 20000, 1 << 20},
        {"near.capacity", 114687, 150000, std::int64_t{1} << 40},
        {"keys.apart.in.one.part", 4000, 8000, 0},  // only the last part differs below
    };
    for (const MapCase& c : cases) {
        std::mt19937_64 random(42);
        std::uniform_int_distribution<std::int64_t> part(-c.span, c.span);
        std::vector<TotalsKey> keys;
        for (std::size_t k = 0; k < c.keys; ++k) {
            TotalsKey key{part(random), part(random), part(random),
                          part(random), part(random), part(random)};
            if (c.span == 0)
                key[5] = static_cast<std::int64_t>(k) << 32;
            keys.push_back(key);
        }
        TotalsMap map(c.keys);
        std::map<TotalsKey, Totals> expected;
        std::vector<TotalsKey> order;
        for (int round = 0; round < 2; ++round) {  // the second after clear()
            map.clear();
            expected.clear();
            order.clear();
            for (std::size_t i = 0; i < c.adds; ++i) {
                const TotalsKey& key = keys[i < c.keys ? i : random() % c.keys];
                if (!expected.contains(key))
                    order.push_back(key);
                const auto n = static_cast<std::int64_t>(i);
                const Totals change{1, n, 3 * n};
                Totals& sum = map[key];
                addWithinRange(sum, change);
                addWithinRange(expected[key], change);
            }
            ASSERT_EQ(map.size(), expected.size()) << c.id;
            for (std::size_t i = 0; i < order.size(); ++i) {
                const TotalsMap::Entry& e = map.entries()[i];
                EXPECT_EQ(e.key, order[i]) << c.id << " at " << i;
                EXPECT_EQ(e.sum, expected[e.key]) << c.id << " at " << i;
            }
        }
    }
}

TEST(TotalsMap, RefusesKeysPastItsCapacity) {
    EXPECT_THROW(TotalsMap(std::size_t{1} << 24), std::length_error);
    EXPECT_NO_THROW(TotalsMap((std::size_t{1} << 24) - 1));
    TotalsMap full(2);
    full[{1}].flows = 1;
    full[{2}].flows = 2;
    EXPECT_EQ(full[{1}].flows, 1);
    EXPECT_THROW(full[{3}], std::length_error);
}

}  // namespace
}  // namespace flowstore
