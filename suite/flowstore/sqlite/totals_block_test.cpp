#include "suite/flowstore/sqlite/totals_block.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <vector>

#include "suite/flowstore/flow_query.h"
#include "suite/flowstore/sqlite/block_entries_of.h"

namespace flowstore {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Every width of number and both signs of the sums come back as written, a repeated key too.
TEST(TotalsBlock, EntriesComeBackAsWritten) {
    const std::vector<BlockEntry> entries = {
        {1, 2, 6, 3, {1, 2, 120}},
        {1, 2, 6, 3, {-1, -2, -120}},
        {127, 128, 255, 16384, {0, 0, 0}},
        {kMax, 0, 0, kMax, {kMax, kMin, -1}},
        {300000, 70000, 17, 5, {kMin, kMax, 1}},
    };
    std::string block;
    for (const BlockEntry& e : entries)
        appendEntry(block, e);
    EXPECT_EQ(entriesOf(block), entries);
    EXPECT_TRUE(entriesOf("").empty());
    // The unchecked reader, for entries with a longest entry's bytes behind them, agrees.
    const std::string padded = block + std::string(kMaxEntryBytes, '\0');
    std::vector<BlockEntry> fast(entries.size());
    const char* at = padded.data();
    for (BlockEntry& e : fast)
        at = decodeEntry(at, e);
    EXPECT_EQ(fast, entries);
    EXPECT_EQ(at, padded.data() + block.size());
}

// Numbers of every length from one byte to ten, at each end of their length, in every field:
// the unchecked reader takes most from a single load and must find each one's end.
TEST(TotalsBlock, NumbersOfEveryLengthInEveryField) {
    std::vector<std::uint64_t> widths;
    for (unsigned bits = 7; bits < 64; bits += 7)
        widths.insert(widths.end(), {(std::uint64_t{1} << bits) - 1, std::uint64_t{1} << bits});
    widths.push_back(~std::uint64_t{0});
    std::vector<BlockEntry> entries;
    for (std::size_t field = 0; field < 7; ++field)
        for (const std::uint64_t value : widths) {
            // The neighbours are short, so the number lies at every offset of a load.
            std::int64_t numbers[7] = {1, 300, 6, 3, 1, 2, 100};
            // Sums go zigzag-encoded: this signed value writes `value`.
            numbers[field] = field < 4 ? static_cast<std::int64_t>(value)
                                       : static_cast<std::int64_t>(value >> 1) ^
                                             -static_cast<std::int64_t>(value & 1);
            entries.push_back({numbers[0],
                               numbers[1],
                               numbers[2],
                               numbers[3],
                               {numbers[4], numbers[5], numbers[6]}});
        }
    std::string block;
    for (const BlockEntry& e : entries)
        appendEntry(block, e);
    EXPECT_EQ(entriesOf(block), entries);
    const std::string padded = block + std::string(kMaxEntryBytes, '\xff');
    const char* at = padded.data();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        BlockEntry e;
        at = decodeEntry(at, e);
        EXPECT_EQ(e, entries[i]) << "entry " << i;
    }
    EXPECT_EQ(at, padded.data() + block.size());
    // The protocols alone, the other numbers passed over, as decoding finds them.
    std::array<bool, 256> decoded{}, marked{};
    for (const BlockEntry& e : entries)
        if (e.protocol >= 0 && e.protocol < 256)
            decoded[static_cast<std::size_t>(e.protocol)] = true;
    const std::string room = block + std::string(kMaxEntryBytes, '\xff');
    EXPECT_EQ(markProtocols(room.data(), room.data() + block.size() + kMaxEntryBytes - 1, marked),
              room.data() + block.size());
    EXPECT_EQ(marked, decoded);
    // Entries that start too close to the end are left for the checked reader.
    marked = {};
    EXPECT_EQ(markProtocols(room.data(), room.data() + kMaxEntryBytes - 1, marked), room.data());
    EXPECT_EQ(marked, (std::array<bool, 256>{}));
}

TEST(TotalsBlock, RefusesADamagedBlock) {
    std::string block;
    appendEntry(block, {1, 2, 6, 3, {1, 2, kMax}});
    const std::string cases[] = {
        block.substr(0, block.size() - 1),       // ends inside the last number
        block.substr(0, 3),                      // ends between numbers
        std::string(10, '\xff') + '\x01',        // eleven bytes: past 64 bits
        std::string(9, '\x80') + '\x02' + block  // the tenth byte holds more than one bit
    };
    for (const std::string& damaged : cases) {
        try {
            entriesOf(damaged);
            ADD_FAILURE() << "read a damaged block of " << damaged.size() << " bytes";
        } catch (const FlowStoreError& e) {
            EXPECT_STREQ(e.what(), "a block of totals is damaged");
        }
    }
    // Numbers past 64 bits, for the unchecked reader too.
    for (const std::string& damaged : {cases[2], cases[3]}) {
        const std::string padded = damaged + std::string(kMaxEntryBytes, '\0');
        BlockEntry e;
        EXPECT_THROW(decodeEntry(padded.data(), e), FlowStoreError) << damaged.size();
        std::array<bool, 256> seen{};
        EXPECT_THROW(markProtocols(padded.data(), padded.data() + padded.size(), seen),
                     FlowStoreError)
            << damaged.size();
    }
}

}  // namespace
}  // namespace flowstore
