#include "suite/flowstore/sqlite/packed_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace flowstore {
namespace {

// Entries whose fields are drawn below these bounds.
struct Draw {
    const char* name;
    std::size_t count;
    std::uint64_t source, destination, protocol, service;
};

// Each order is a permutation of the places with the keys ascending: through the keys' differing
// bits (ids from dense ranges, one digit or many, a field that never differs) and, for keys
// that differ in more than 64 bits, by comparison.
TEST(PackedEntryOrder, PutsEntriesInKeyOrder) {
    const Draw draws[] = {
        {"empty", 0, 1, 1, 1, 1},
        {"few", 10, 100, 100, 18, 30},
        {"one key", 500, 1, 1, 1, 1},
        {"a minute of an Internet link", 20000, 110000, 110000, 18, 28000},
        {"one field differs", 3000, 1, 1 << 20, 1, 1},
        {"day volumes", 5000, 4, 110000, 18, 28000},
        {"wider than 64 bits", 5000, std::uint64_t{1} << 32, std::uint64_t{1} << 32, 1 << 16,
         std::uint64_t{1} << 48},
    };
    std::mt19937_64 random(7);
    PackedEntryOrder order;
    for (const Draw& d : draws) {
        SCOPED_TRACE(d.name);
        std::vector<PackedEntry> entries;
        for (std::size_t i = 0; i < d.count; ++i)
            entries.push_back(packed({static_cast<std::int64_t>(random() % d.source),
                                      static_cast<std::int64_t>(random() % d.destination),
                                      static_cast<std::int64_t>(random() % d.protocol),
                                      static_cast<std::int64_t>(random() % d.service),
                                      {1, 2, 3}}));
        const std::vector<std::uint32_t> places = order.of(entries);
        ASSERT_EQ(places.size(), entries.size());
        std::vector<std::uint32_t> each = places;
        std::sort(each.begin(), each.end());
        for (std::size_t i = 0; i < each.size(); ++i)
            ASSERT_EQ(each[i], i);
        const auto key = [&](std::uint32_t place) {
            return std::pair(entries[place].high, entries[place].low);
        };
        for (std::size_t i = 1; i < places.size(); ++i)
            ASSERT_LE(key(places[i - 1]), key(places[i])) << "at " << i;
    }
}

// Packing keeps every field as it was, up to each one's bound.
TEST(PackedEntryOrder, PackedEntriesUnpackAsTheyWere) {
    const BlockEntry widest{0xffffffff, 0xffffffff, 0xffff, (std::int64_t{1} << 48) - 1, {1, 2, 3}};
    EXPECT_TRUE(packs(widest));
    EXPECT_EQ(unpacked(packed(widest)), widest);
    for (const BlockEntry& wide :
         {BlockEntry{std::int64_t{1} << 32, 0, 6, 443, {}}, BlockEntry{1, 2, 1 << 16, 443, {}},
          BlockEntry{1, 2, 6, std::int64_t{1} << 48, {}}})
        EXPECT_FALSE(packs(wide));
}

}  // namespace
}  // namespace flowstore
