// The SQLite store keeps hour and day totals beside the flows: retention inside an hour takes
// the flows' share of them away, and a period splits into days, hours and edges. That answers
// equal the sums of the flows at any edge is checked on every back end (flow_store_test.cpp).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <limits>

#include "suite/flowstore/period_pieces.h"
#include "suite/flowstore/reference_volumes.h"
#include "suite/flowstore/sqlite/bucket_blocks.h"
#include "suite/flowstore/sqlite/sqlite_database.h"
#include "suite/flowstore/sqlite/sqlite_flow_store.h"

namespace flowstore {
namespace {

using ::testing::ElementsAreArray;

void expectSameVolumes(SqliteFlowStore& store, const std::vector<FlowRecord>& flows,
                       const ReferenceQuery& q) {
    const FlowVolumes expected = referenceVolumes(flows, q), actual = store.aggregateAll(q.query());
    for (std::size_t d = 0; d < expected.size(); ++d)
        EXPECT_THAT(actual[d], ElementsAreArray(expected[d]))
            << q.from << " " << q.to << " " << q.adapter << q.protocol << q.port << " dim " << d;
}

// A cut inside an hour: the flows before it go with their share of the hour and day totals.
TEST(FlowTotals, RetentionTakesTheFlowsShareOfTheTotalsWithThem) {
    std::vector<FlowRecord> flows = threeDaysOfFlows();
    SqliteFlowStore store(":memory:", OpenMode::ReadWrite);
    store.insert(flows);
    const std::int64_t before = *parseStamp("20261201133307");
    std::int64_t deleted = 0;
    for (std::int64_t step; (step = store.deleteBefore(before, 1500)) > 0;)
        deleted += step;
    std::erase_if(flows, [&](const FlowRecord& r) { return r.startTime < before; });
    EXPECT_EQ(deleted, 20000 - static_cast<std::int64_t>(flows.size()));
    for (const ReferenceQuery& q :
         {ReferenceQuery{"", ""}, ReferenceQuery{"20261201000000", "20261202000000"},
          ReferenceQuery{"20261201130000", "20261201140000", "eth0"}})
        expectSameVolumes(store, flows, q);

    EXPECT_EQ(store.deleteBefore(*parseStamp("20261204000000"), 100000),
              static_cast<std::int64_t>(flows.size()));
    EXPECT_TRUE(store.adapters().empty());
    EXPECT_THAT(store.aggregateAll({}), ElementsAreArray(FlowVolumes{}));
}

// A collector commits every second: each commit adds a block to its minute, hour and day, and
// the merges keep a bucket's blocks few (each at least as large as all newer ones together).
TEST(FlowTotals, BucketsKeepFewBlocksHoweverOftenWritten) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("flowstore_blocks_" + std::to_string(::getpid()) + ".sqlite");
    std::filesystem::remove(path);
    const std::vector<FlowRecord> flows = threeDaysOfFlows();
    const std::vector<FlowRecord> firstDay(flows.begin(), flows.begin() + 3000);
    {
        SqliteFlowStore store(path.string(), OpenMode::ReadWrite);
        for (std::size_t at = 0; at < firstDay.size(); at += 10)
            store.insert({firstDay.begin() + static_cast<std::ptrdiff_t>(at),
                          firstDay.begin() + static_cast<std::ptrdiff_t>(at + 10)});
        expectSameVolumes(store, firstDay, {"", ""});
        expectSameVolumes(store, firstDay, {"20261130093017", "20261130154501", "", "", "", ""});
    }
    SqliteDatabase db(path.string(), true);
    for (const char* table : {"minute_blocks", "hour_blocks", "day_blocks"}) {
        SqliteStatement most(db, std::string("SELECT MAX(n) FROM (SELECT COUNT(*) AS n FROM ") +
                                     table + " GROUP BY bucket, adapter_id)");
        ASSERT_TRUE(most.step());
        EXPECT_LE(most.integer(0), 10) << table;  // 300 commits: about log2(300) + 1
    }
    std::filesystem::remove(path);
}

struct MergeCase {
    const char* id;
    std::vector<BlockEntry> stored, written, merged;
};

// A merge reads a bucket's blocks side by side in key order; a block out of order (as a writer
// of another version may have left it) is merged through sums instead, to the same result.
TEST(FlowTotals, MergedBlocksHoldEachKeysSumInKeyOrder) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const MergeCase cases[] = {
        {"ordered",
         {{1, 2, 6, 443, {1, 10, 100}}, {2, 1, 6, 443, {1, 1, 1}}},
         {{1, 2, 6, 443, {1, 1, 1}}, {3, 1, 17, 53, {2, 2, 2}}},
         {{1, 2, 6, 443, {2, 11, 101}}, {2, 1, 6, 443, {1, 1, 1}}, {3, 1, 17, 53, {2, 2, 2}}}},
        {"out.of.order",
         {{3, 1, 17, 53, {1, 1, 1}}, {1, 2, 6, 443, {1, 10, 100}}, {2, 1, 6, 443, {1, 1, 1}}},
         {{1, 2, 6, 443, {1, 1, 1}}, {3, 1, 17, 53, {2, 2, 2}}},
         {{1, 2, 6, 443, {2, 11, 101}}, {2, 1, 6, 443, {1, 1, 1}}, {3, 1, 17, 53, {3, 3, 3}}}},
        {"emptied",
         {{1, 2, 6, 443, {1, 10, 100}}, {2, 1, 6, 443, {1, 1, 1}}},
         {{1, 2, 6, 443, {-1, -10, -100}}},
         {{2, 1, 6, 443, {1, 1, 1}}}},
        {"past.range",
         {{1, 2, 6, 443, {1, kMax, 1}}},
         {{1, 2, 6, 443, {1, 1, 1}}},
         {{1, 2, 6, 443, {1, kMax, 1}}, {1, 2, 6, 443, {1, 1, 1}}}},
        {"past.range.out.of.order",
         {{2, 1, 6, 443, {1, 1, 1}}, {1, 2, 6, 443, {1, kMax, 1}}},
         {{1, 2, 6, 443, {1, 1, 1}}},
         {{1, 2, 6, 443, {1, kMax, 1}}, {1, 2, 6, 443, {1, 1, 1}}, {2, 1, 6, 443, {1, 1, 1}}}},
    };
    for (const MergeCase& c : cases) {
        SqliteDatabase db(":memory:", false);
        db.execute(blockTableSql(kHourBlocks));
        std::string stored;
        for (const BlockEntry& e : c.stored)
            appendEntry(stored, e);
        SqliteStatement insert(db,
                               "INSERT INTO hour_blocks (bucket, adapter_id, entries) "
                               "VALUES (3600, 1, ?)");
        insert.bindBlob(1, stored.data(), stored.size());
        insert.step();
        BucketBlocks blocks(db, kHourBlocks, BucketBlocks::Merge::Always);
        for (const BlockEntry& e : c.written)
            blocks.write({3600, 1, e.source, e.destination, e.protocol, e.service}, e.totals);
        blocks.finish();

        SqliteStatement select(db, "SELECT entries FROM hour_blocks");
        ASSERT_TRUE(select.step()) << c.id;
        std::vector<BlockEntry> merged;
        BlockEntry e;
        for (BlockEntries entries(select.blob(0)); entries.next(e);)
            merged.push_back(e);
        EXPECT_EQ(merged, c.merged) << c.id;
        EXPECT_FALSE(select.step()) << c.id;
    }
}

TEST(PeriodPieces, WholeDaysAndHoursFromTotalsTheRestFlowByFlow) {
    const std::int64_t h = kHour, d = kDay;
    const struct {
        const char* id;
        TimeSpan period;
        std::optional<TimeSpan> days;
        std::vector<TimeSpan> hours, flows;
    } cases[] = {
        {"whole.days", {d, 3 * d}, TimeSpan{d, 3 * d}, {}, {}},
        {"hours.around.days",
         {d - 2 * h, 3 * d + h},
         TimeSpan{d, 3 * d},
         {{d - 2 * h, d}, {3 * d, 3 * d + h}},
         {}},
        {"odd.edges",
         {d - h - 7, 2 * d + h + 5},
         TimeSpan{d, 2 * d},
         {{d - h, d}, {2 * d, 2 * d + h}},
         {{d - h - 7, d - h}, {2 * d + h, 2 * d + h + 5}}},
        {"inside.one.day",
         {d + 10, d + 2 * h + 5},
         std::nullopt,
         {{d + h, d + 2 * h}},
         {{d + 10, d + h}, {d + 2 * h, d + 2 * h + 5}}},
        {"inside.one.hour", {h + 1, h + 2}, std::nullopt, {}, {{h + 1, h + 2}}},
        {"across.midnight", {d - 1, d + 1}, std::nullopt, {}, {{d - 1, d + 1}}},
        {"before.1970", {-d - 1, 0}, TimeSpan{-d, 0}, {}, {{-d - 1, -d}}},
        {"empty", {5, 5}, std::nullopt, {}, {}},
        {"reversed", {2 * d, d}, std::nullopt, {}, {}},
    };
    for (const auto& c : cases) {
        const PeriodPieces pieces = splitPeriod(c.period);
        EXPECT_EQ(pieces.days, c.days) << c.id;
        EXPECT_THAT(pieces.hours, ElementsAreArray(c.hours)) << c.id;
        EXPECT_THAT(pieces.flows, ElementsAreArray(c.flows)) << c.id;
    }
}

}  // namespace
}  // namespace flowstore
