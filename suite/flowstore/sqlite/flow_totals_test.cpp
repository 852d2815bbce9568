// The SQLite store keeps hour and day totals beside the flows: retention inside an hour takes
// the flows' share of them away, and a period splits into days, hours and edges. That answers
// equal the sums of the flows at any edge is checked on every back end (flow_store_test.cpp).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <numeric>

#include "suite/flowstore/period_pieces.h"
#include "suite/flowstore/reference_volumes.h"
#include "suite/flowstore/sqlite/block_entries_of.h"
#include "suite/flowstore/sqlite/bucket_blocks.h"
#include "suite/flowstore/sqlite/series_tally.h"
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

// The series worked out flow by flow: the period bounded by the first and last flow, cut into
// the step's intervals, each flow in its key's series or in the rest's.
TrafficSeries referenceSeries(const std::vector<FlowRecord>& flows, const ReferenceQuery& q,
                              const SeriesSplit& split) {
    TrafficSeries series;
    if (flows.empty())
        return series;
    std::int64_t first = flows.front().startTime, last = first;
    for (const FlowRecord& r : flows) {
        first = std::min(first, r.startTime);
        last = std::max(last, r.startTime);
    }
    // From the first stored day at the earliest to the end of the last stored hour.
    const std::int64_t earliest = bucketOf(first, kDay), latest = bucketOf(last, kHour) + kHour;
    const std::string to = *q.to && std::string(q.to) != "22220101000000" ? q.to : "";
    const TimeSpan span{*q.from ? std::max(*parseStamp(q.from), earliest) : earliest,
                        !to.empty() ? std::min(*parseStamp(to), latest) : latest};
    if (span.from >= span.to)
        return series;
    series.span = span;
    series.step = seriesStep(span);
    series.keys = split.keys;
    const std::size_t keys = split.keys.size() + 1;
    const std::int64_t bucket0 = bucketOf(span.from, series.step);
    series.values.assign(static_cast<std::size_t>(intervalCount(span, series.step)) * keys, {});
    for (const FlowRecord& r : flows) {
        if (r.startTime < span.from || r.startTime >= span.to)
            continue;
        if (!q.selects(r))
            continue;
        const std::string key = split.dimension == FlowDimension::Protocol
                                    ? protocolName(r.protocol)
                                : r.sourceHost.empty() ? formatIpv4(r.sourceAddress)
                                                       : r.sourceHost;
        const auto index = static_cast<std::size_t>(
            std::find(split.keys.begin(), split.keys.end(), key) - split.keys.begin());
        const auto interval =
            static_cast<std::size_t>((bucketOf(r.startTime, series.step) - bucket0) / series.step);
        SeriesVolume& v = series.values[interval * keys + index];
        v.flows += 1;
        v.packets += r.packets;
        v.bytes += r.bytes;
    }
    finishSeries(series);
    return series;
}

// By protocol, and by the busiest source hosts (with the rest as "other"): in the volumes'
// own pass, and in a pass of its own by key.
void expectSameSeries(SqliteFlowStore& store, const std::vector<FlowRecord>& flows,
                      const ReferenceQuery& q) {
    const FlowQuery query = q.query();
    const FlowVolumes volumes = referenceVolumes(flows, q);
    for (const auto& [dimension, count] :
         {std::pair{FlowDimension::Protocol, 2u}, std::pair{FlowDimension::SourceHost, 3u}}) {
        const SeriesSplit split{dimension,
                                busiestKeys(volumes[static_cast<std::size_t>(dimension)], count)};
        const TrafficSeries expected = referenceSeries(flows, q, split);
        const VolumesAndSeries onePass = store.aggregateWithSeries(query, dimension, count);
        const std::string id = std::string(q.from) + " " + q.to + " " + q.adapter + q.protocol +
                               q.port + q.source + " split " +
                               std::to_string(static_cast<int>(dimension));
        EXPECT_TRUE(onePass.volumes == volumes) << id;
        for (const TrafficSeries& actual : {onePass.series, store.series(query, split)}) {
            EXPECT_EQ(actual.span, expected.span) << id;
            EXPECT_EQ(actual.step, expected.step) << id;
            EXPECT_EQ(actual.keys, expected.keys) << id;
            EXPECT_TRUE(actual.values == expected.values) << id;
        }
    }
}

// Stored in batches, so that totals of one bucket are added to across commits; the later
// flows first, so that ids do not follow time as they mostly do.
void insertNewestFirst(SqliteFlowStore& store, const std::vector<FlowRecord>& flows,
                       std::size_t batchSize) {
    std::vector<FlowRecord> batch;
    for (std::size_t end = flows.size(); end > 0; end -= std::min(end, batchSize)) {
        batch.assign(flows.begin() + static_cast<std::ptrdiff_t>(end - std::min(end, batchSize)),
                     flows.begin() + static_cast<std::ptrdiff_t>(end));
        store.insert(batch);
    }
}

// The traffic over time at any edge of a period (the volumes at any edge are checked on every
// back end, flow_store_test.cpp): in the volumes' own pass and in a pass by key.
TEST(FlowTotals, SeriesEqualTheSumOfTheFlowsAtAnyEdge) {
    const std::vector<FlowRecord> flows = threeDaysOfFlows();
    SqliteFlowStore store(":memory:", OpenMode::ReadWrite);
    insertNewestFirst(store, flows, 7000);
    const std::vector<ReferenceQuery> cases = periodEdgeCases();
    for (const ReferenceQuery& q : cases)
        expectSameSeries(store, flows, q);
}

// Days as the series' step: from the day blocks when no host is named, from the hours'
// blocks when one is, and from minutes and single flows at the edges.
TEST(FlowTotals, SeriesOfManyDaysEqualsTheSumOfTheFlows) {
    TrafficGenerator generator({.start = *parseStamp("20261120000000"),
                                .days = 12,
                                .records = 6000,
                                .workstations = 20,
                                .internetHosts = 100});
    std::vector<FlowRecord> flows;
    for (int i = 0; i < 6000; ++i)
        flows.push_back(generator.next());
    SqliteFlowStore store(":memory:", OpenMode::ReadWrite);
    insertNewestFirst(store, flows, 2500);
    const ReferenceQuery cases[] = {
        {"", ""},
        {"20261121093017", "20261201154501"},
        {"20261121093017", "20261201154501", "eth0", "tcp"},
        {"20261121093017", "20261201154501", "", "", "", "10.1.0.5"},
        {"20261122000000", "20261125000000", "", "", "443"},
        {"20261125000000", "20261125000100"},
        {"20261201000000", "20261130000000"},
    };
    for (const ReferenceQuery& q : cases) {
        if (std::string(q.to) == "20261130000000") {
            EXPECT_THROW(store.series({.periodFrom = q.from, .periodTo = q.to}, {}),
                         FlowQueryError);
            continue;
        }
        expectSameSeries(store, flows, q);
    }
    EXPECT_EQ(store.series({.periodFrom = "20300101000000"}, {}), TrafficSeries{});
    EXPECT_EQ(store.series({.adapter = "eth9"}, {}), TrafficSeries{});
}

// A day that has just begun: the period is the whole day, the stored traffic its first hours,
// so the series counts minutes, from the minutes' blocks and single flows; the volumes of a
// request that names no host from the day's or the hours' volumes.
TEST(FlowTotals, SeriesOfADayThatHasJustBegun) {
    TrafficGenerator generator({.start = *parseStamp("20261201000000"),
                                .days = 1,
                                .records = 3000,
                                .workstations = 20,
                                .internetHosts = 100});
    std::vector<FlowRecord> flows;
    for (int i = 0; i < 3000; ++i) {
        FlowRecord r = generator.next();
        if (r.startTime < *parseStamp("20261201023000"))
            flows.push_back(r);
    }
    ASSERT_FALSE(flows.empty());
    SqliteFlowStore store(":memory:", OpenMode::ReadWrite);
    insertNewestFirst(store, flows, 700);
    for (const ReferenceQuery& q : {ReferenceQuery{"20261201000000", "20261202000000"},
                                    ReferenceQuery{"20261201000000", "22220101000000", "eth0"},
                                    ReferenceQuery{"20261201000000", "", "", "tcp", "443"},
                                    ReferenceQuery{"20261201010000", "20261202000000", "", "tcp"},
                                    ReferenceQuery{"20261201000000", "", "", "", "", "10.1.0.5"},
                                    ReferenceQuery{"20261201011500", "20261201020000"}}) {
        const auto series = store
                                .aggregateWithSeries({.periodFrom = q.from, .periodTo = q.to},
                                                     FlowDimension::Protocol, 2)
                                .series;
        EXPECT_EQ(series.step, 60) << q.from;
        expectSameSeries(store, flows, q);
    }
}

// The pass's series by id: times outside the span and sums past the memory's bound.
TEST(SeriesTally, CountsItsSpanAndGivesUpPastItsBound) {
    SeriesTally tally(FlowDimension::Protocol, 240);
    tally.start({3600, 3 * 3600});  // two hours: minutes
    ASSERT_EQ(tally.step(), 60);
    tally.at(3599);
    tally.add(6, {1, 1, 100});
    tally.at(3600 + 61);
    tally.add(6, {1, 2, 10});
    tally.add(17, {1, 1, 5});
    const TrafficSeries series = tally.series(
        {"udp"}, [](std::int64_t id) { return id == 17 ? std::size_t{0} : std::size_t{1}; });
    EXPECT_EQ(series.keys, (std::vector<std::string>{"udp", "other"}));
    ASSERT_EQ(series.values.size(), 240u);
    EXPECT_EQ(series.values[2], (SeriesVolume{1, 1, 5}));
    EXPECT_EQ(series.values[3], (SeriesVolume{1, 2, 10}));
    EXPECT_FALSE(tally.overflowed());
    // A column of 120 sums does not fit in 8: the tally gives up.
    SeriesTally small(FlowDimension::Protocol, 8);
    small.start({3600, 3 * 3600});
    small.at(3600);
    small.add(6, {1, 1, 1});
    EXPECT_TRUE(small.overflowed());
}

// By id, an interval's flows and packets are kept in 32 bits: past them the tally gives up (the
// store then reads the series by key); up to them, and below zero for a while (a retention's
// share read first), it counts on.
TEST(SeriesTally, GivesUpOnSumsPastThirtyTwoBits) {
    constexpr std::int64_t kMost = std::numeric_limits<std::int32_t>::max();
    struct Case {
        const char* id;
        std::vector<Totals> adds;
        bool givesUp;
    };
    const Case cases[] = {
        {"flows up to the bound", {{kMost - 1, 1, 1}, {1, 1, 1}}, false},
        {"flows past it", {{kMost, 1, 1}, {1, 1, 1}}, true},
        {"packets past it at once", {{1, kMost + 1, 1}}, true},
        {"packets past it in two", {{1, kMost, 1}, {1, 1, 1}}, true},
        {"a share taken first", {{-2, -9, -900}, {3, 10, 1000}}, false},
        {"bytes past 32 bits", {{1, 1, std::int64_t{1} << 40}, {1, 1, 1}}, false},
    };
    for (const Case& c : cases) {
        SeriesTally tally(FlowDimension::SourceHost);
        tally.start({3600, 2 * 3600});
        tally.at(3600);
        Totals sum;
        for (const Totals& t : c.adds) {
            tally.add(5, t);
            sum = {sum.flows + t.flows, sum.packets + t.packets, sum.bytes + t.bytes};
        }
        EXPECT_EQ(tally.overflowed(), c.givesUp) << c.id;
        if (c.givesUp)
            continue;
        const TrafficSeries series = tally.series({"a"}, [](std::int64_t) { return 0; });
        EXPECT_EQ(series.values[0], (SeriesVolume{sum.flows, sum.packets, sum.bytes})) << c.id;
    }
}

// Flows of billions of packets in one minute: the chart by source host comes from the pass by
// key and still equals the flows' sums.
TEST(FlowTotals, SeriesOfSumsPastThirtyTwoBits) {
    std::vector<FlowRecord> flows;
    const std::int64_t start = *parseStamp("20261201100000");
    for (std::int64_t i = 0; i < 6; ++i) {
        FlowRecord r;
        r.startTime = r.endTime = start + i * 7;
        r.adapter = "eth0";
        r.sourceAddress = 0x0a000001 + static_cast<std::uint32_t>(i % 2);
        r.destinationAddress = 0x08080808;
        r.protocol = 6;
        r.destinationPort = 443;
        r.packets = std::int64_t{3} << 30;
        r.bytes = r.packets * 1500;
        flows.push_back(r);
    }
    SqliteFlowStore store(":memory:", OpenMode::ReadWrite);
    store.insert(flows);
    expectSameSeries(store, flows, {.from = "20261201100000", .to = "20261201110000"});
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
    for (const char* table : {"minute_blocks", "hour_blocks", "hour_volume_blocks", "day_blocks"}) {
        SqliteStatement most(db, std::string("SELECT MAX(n) FROM (SELECT COUNT(*) AS n FROM ") +
                                     table + " GROUP BY bucket, adapter_id)");
        ASSERT_TRUE(most.step());
        EXPECT_LE(most.integer(0), 10) << table;  // 300 commits: about log2(300) + 1
    }
    std::filesystem::remove(path);
}

// A long import flushes a bucket many times before it commits: between settles the bucket
// merges only once it holds more than eight blocks, and the settle leaves it as merging at each
// flush would have (each block larger than all newer ones together), with the same sums.
TEST(FlowTotals, SettledBucketsMergeWhenTheyHoldManyBlocksAndAtTheSettle) {
    SqliteDatabase db(":memory:", false);
    db.execute(blockTableSql(kHourBlocks));
    BucketBlocks blocks(db, kHourBlocks, BucketBlocks::Merge::Settled);
    const auto sizes = [&] {
        std::vector<std::int64_t> bytes;
        SqliteStatement select(db, "SELECT length(entries) FROM hour_blocks ORDER BY id");
        while (select.step())
            bytes.push_back(select.integer(0));
        return bytes;
    };
    std::size_t most = 0;
    for (std::int64_t flush = 0; flush < 40; ++flush) {
        blocks.write({3600, 1, flush, 1, 6, 443}, {1, 1, 1});
        blocks.finish();
        most = std::max(most, sizes().size());
    }
    EXPECT_EQ(most, 8u);
    blocks.settle();
    const std::vector<std::int64_t> settled = sizes();
    ASSERT_FALSE(settled.empty());
    for (std::size_t i = 0; i + 1 < settled.size(); ++i) {
        const std::int64_t newer = std::accumulate(
            settled.begin() + static_cast<std::ptrdiff_t>(i + 1), settled.end(), std::int64_t{0});
        EXPECT_GT(settled[i], newer) << i;
    }
    std::vector<BlockEntry> all;
    SqliteStatement select(db, "SELECT entries FROM hour_blocks");
    while (select.step())
        for (const BlockEntry& e : entriesOf(select.blob(0)))
            all.push_back(e);
    std::sort(all.begin(), all.end(),
              [](const BlockEntry& a, const BlockEntry& b) { return a.source < b.source; });
    ASSERT_EQ(all.size(), 40u);
    for (std::int64_t i = 0; i < 40; ++i)
        EXPECT_EQ(all[static_cast<std::size_t>(i)], (BlockEntry{i, 1, 6, 443, {1, 1, 1}}));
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
        {"wide.keys",
         {{1, 2, 6, 443, {1, 1, 1}}, {std::int64_t{1} << 32, 1, 6, 443, {1, 1, 1}}},
         {{1, 2, 6, 443, {1, 1, 1}}, {1, (std::int64_t{1} << 32) + 1, 6, 443, {2, 2, 2}}},
         {{1, 2, 6, 443, {2, 2, 2}},
          {1, (std::int64_t{1} << 32) + 1, 6, 443, {2, 2, 2}},
          {std::int64_t{1} << 32, 1, 6, 443, {1, 1, 1}}}},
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
        EXPECT_EQ(entriesOf(select.blob(0)), c.merged) << c.id;
        EXPECT_FALSE(select.step()) << c.id;
    }
}

// A flush writes each bucket's entries in key order, whatever the order they came in and
// however large their keys.
TEST(FlowTotals, BlocksAreWrittenInKeyOrder) {
    constexpr std::int64_t k32 = std::int64_t{1} << 32, k48 = std::int64_t{1} << 48;
    const struct {
        const char* id;
        std::vector<BlockEntry> written, block;
    } cases[] = {
        {"small.keys",
         {{3, 1, 17, 53, {1, 1, 1}}, {1, 2, 6, 443, {1, 2, 3}}, {1, 2, 6, 80, {4, 5, 6}}},
         {{1, 2, 6, 80, {4, 5, 6}}, {1, 2, 6, 443, {1, 2, 3}}, {3, 1, 17, 53, {1, 1, 1}}}},
        {"wide.keys",
         {{k32, 1, 6, 443, {1, 1, 1}},
          {1, k32 + 1, 6, 443, {2, 2, 2}},
          {1, 2, 1 << 16, 443, {3, 3, 3}},
          {1, 2, 6, k48, {4, 4, 4}},
          {1, 2, 6, 443, {5, 5, 5}}},
         {{1, 2, 6, 443, {5, 5, 5}},
          {1, 2, 6, k48, {4, 4, 4}},
          {1, 2, 1 << 16, 443, {3, 3, 3}},
          {1, k32 + 1, 6, 443, {2, 2, 2}},
          {k32, 1, 6, 443, {1, 1, 1}}}},
    };
    for (const auto& c : cases) {
        SqliteDatabase db(":memory:", false);
        db.execute(blockTableSql(kHourBlocks));
        BucketBlocks blocks(db, kHourBlocks);
        for (const BlockEntry& e : c.written) {
            blocks.write({3600, 1, e.source, e.destination, e.protocol, e.service}, e.totals);
            blocks.write({7200, 1, e.source, e.destination, e.protocol, e.service}, e.totals);
        }
        blocks.finish();

        SqliteStatement select(db, "SELECT entries FROM hour_blocks ORDER BY bucket");
        for (int bucket = 0; bucket < 2; ++bucket) {
            ASSERT_TRUE(select.step()) << c.id;
            EXPECT_EQ(entriesOf(select.blob(0)), c.block) << c.id;
        }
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
