#include "suite/trafficgen/traffic_generator.h"

#include <gtest/gtest.h>

#include <map>

#include "suite/flow/stamp.h"

namespace flowstore {
namespace {

TEST(TrafficGenerator, SpreadsFlowsInStartOrderOverTheDaysWithADailyRhythm) {
    TrafficProfile profile;
    profile.start = *parseStamp("20261207000000");  // a Monday
    profile.days = 7;
    profile.records = 20000;
    TrafficGenerator generator(profile);

    std::map<int, int> perHour, perDay;
    std::int64_t previous = profile.start;
    for (int i = 0; i < profile.records; ++i) {
        const FlowRecord r = generator.next();
        ASSERT_GE(r.startTime, previous) << i;
        ASSERT_LT(r.startTime, profile.start + 7 * 86400) << i;
        ASSERT_GE(r.endTime, r.startTime) << i;
        ASSERT_GT(r.packets, 0) << i;
        ASSERT_GE(r.bytes, 40) << i;
        ASSERT_FALSE(r.adapter.empty()) << i;
        previous = r.startTime;
        ++perHour[static_cast<int>((r.startTime - profile.start) % 86400 / 3600)];
        ++perDay[static_cast<int>((r.startTime - profile.start) / 86400)];
    }
    EXPECT_GT(perHour[10], 10 * perHour[3]);  // busy mornings, quiet nights
    EXPECT_GT(perDay[1], 3 * perDay[6]);      // slow Sundays
    // After the given number of flows the days start over.
    EXPECT_LT(generator.next().startTime, profile.start + 3600);
}

TEST(TrafficGenerator, SameProfileSameFlows) {
    TrafficProfile profile;
    profile.records = 500;
    profile.seed = 42;
    TrafficGenerator a(profile), b(profile);
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(a.next(), b.next()) << i;
}

}  // namespace
}  // namespace flowstore
