// The SQLite store keeps hour and day totals beside the flows: retention inside an hour takes
// the flows' share of them away, and a period splits into days, hours and edges. That answers
// equal the sums of the flows at any edge is checked on every back end (flow_store_test.cpp).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "suite/flowstore/period_pieces.h"
#include "suite/flowstore/reference_volumes.h"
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
