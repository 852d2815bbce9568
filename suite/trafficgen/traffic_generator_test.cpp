/*
 * Checks the generator through its public interface. For the office shape it checks start order
 * and the daily and weekly rhythm; for the Internet shape, the rate, mix and host counts; for
 * both, that one profile repeats its flows.
 */
#include "suite/trafficgen/traffic_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "suite/flow/protocol_names.h"
#include "suite/flow/stamp.h"

namespace flowstore {
namespace {

TEST(TrafficGenerator, SpreadsFlowsInStartOrderOverTheDaysWithADailyRhythm) {
    TrafficProfile profile;
    profile.start = *parseStamp("20261207000000");  // a Monday
    profile.days = 7;
    // 20000 flows are exactly one pass over the seven days, so the last check sees the wrap to the
    // first hour.
    profile.records = 20000;
    TrafficGenerator generator(profile);

    std::map<int, int> perHour, perDay;
    // Starting from profile.start, the first flow is also checked not to begin before the start.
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
        // The start is a midnight, so this is the hour of the day.
        ++perHour[static_cast<int>((r.startTime - profile.start) % 86400 / 3600)];
        ++perDay[static_cast<int>((r.startTime - profile.start) / 86400)];
    }
    // Hour 10 weighs 10 and hour 3 weighs 0.3, about 33 times as many flows; asking for 10 times
    // leaves room for chance.
    EXPECT_GT(perHour[10], 10 * perHour[3]);  // busy mornings, quiet nights
    // Day 1 is Tuesday, with weight 1, against Sunday's 0.2: five times as many flows, and three
    // are asked for.
    EXPECT_GT(perDay[1], 3 * perDay[6]);      // slow Sundays
    // After the given number of flows the days start over.
    EXPECT_LT(generator.next().startTime, profile.start + 3600);
}

// The shape of a site's Internet link: a steady rate, the mix of protocols and destinations,
// short flows of small packets, and many distinct hosts.
TEST(TrafficGenerator, InternetLinkHasTheShapeOfOne) {
    // Designated initializers keep every other field at its default.
    TrafficProfile profile{.start = *parseStamp("20261130000000"), .shape = TrafficShape::Internet};
    TrafficGenerator generator(profile);
    constexpr int kFlows = 40000;
    std::map<int, int> perProtocol;
    std::set<std::uint32_t> sources, destinations;
    std::map<std::pair<int, int>, int> perService;
    int toServers = 0;
    std::int64_t packets = 0, previous = profile.start, last = 0;
    for (int i = 0; i < kFlows; ++i) {
        const FlowRecord r = generator.next();
        ASSERT_GE(r.startTime, previous) << i;
        ASSERT_GE(r.packets, 1) << i;
        ASSERT_LE(r.packets, 6) << i;
        ASSERT_GE(r.bytes, 40 * r.packets) << i;
        ASSERT_LE(r.bytes, 1500 * r.packets) << i;
        ASSERT_LT(r.endTime - r.startTime, r.packets) << i;
        previous = last = r.startTime;
        ++perProtocol[r.protocol];
        sources.insert(r.sourceAddress);
        destinations.insert(r.destinationAddress);
        packets += r.packets;
        toServers += (r.destinationAddress >> 8) == (10u << 16);  // 10.0.0.0/24
        ++perService[{r.protocol, r.destinationPort}];
    }
    // The +1 counts the last second itself; 40000 flows at 280 a second span about 143 s.
    const double seconds = static_cast<double>(last - profile.start + 1);
    EXPECT_NEAR(kFlows / seconds, 280, 10);
    EXPECT_NEAR(perProtocol[kTcp] / double(kFlows), 0.72, 0.02);
    EXPECT_NEAR(perProtocol[kUdp] / double(kFlows), 0.23, 0.02);
    EXPECT_NEAR(perProtocol[kIcmp] / double(kFlows), 0.05, 0.01);
    EXPECT_NEAR(toServers / double(kFlows), 0.30, 0.02);
    // The service with the most flows, compared by count.
    const auto busiest = std::max_element(perService.begin(), perService.end(),
                                          [](auto& a, auto& b) { return a.second < b.second; });
    EXPECT_EQ(busiest->first, std::pair(kTcp, 443));
    EXPECT_GT(perService.size(), 1000u);  // high ports as well as the common ones
    EXPECT_NEAR(static_cast<double>(packets) / kFlows, 2.3, 0.1);
    EXPECT_GT(sources.size(), 3500u);
    EXPECT_GT(destinations.size(), 8000u);
    EXPECT_EQ(generator.namedHosts().size(), 3850u);  // servers and 19 of 20 clients
}

TEST(TrafficGenerator, SameProfileSameFlows) {
    for (const TrafficShape shape : {TrafficShape::Office, TrafficShape::Internet}) {
        // Two generators on one profile must agree flow by flow, for both shapes.
        const TrafficProfile profile{.records = 500, .seed = 42, .shape = shape};
        TrafficGenerator a(profile), b(profile);
        for (int i = 0; i < 500; ++i)
            ASSERT_EQ(a.next(), b.next()) << static_cast<int>(shape) << " " << i;
    }
}

}  // namespace
}  // namespace flowstore
