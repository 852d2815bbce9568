/*
 * Tests FlowPairing through a FlowBatchOut whose callback gathers every handed-on batch. The cases
 * cover joining both directions with the source taken from the earlier first packet or, on a tie,
 * from the service port; handing on by receivedAt; splitting at the timeout or at one flow's
 * counts; and times at the ends of the 64-bit range.
 */
#include "suite/collector/flow_pairing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "suite/flow/ipv4_address.h"
#include "suite/flow/ipv6_address.h"

namespace flowcollect {
namespace {

using flowstore::FlowRecord;
using flowstore::kMaxFlowBytes;
using flowstore::kMaxFlowPackets;
using flowstore::PacketInfo;

// The flows a pairing handed on, as soon as it hands them on.
struct Handed {
    std::vector<FlowRecord> flows;
    // Each batch handed to the callback is copied onto flows and emptied.
    FlowBatchOut out{[this](std::vector<FlowRecord>& batch) {
        flows.insert(flows.end(), batch.begin(), batch.end());
        batch.clear();
    }};
};

// Builds IPv4 endpoints; the protocol defaults to 6, TCP.
PacketInfo endpoints(const char* src, int sport, const char* dst, int dport, int protocol = 6) {
    PacketInfo p;
    p.source = *flowstore::parseIpv4(src);
    p.destination = *flowstore::parseIpv4(dst);
    p.sourcePort = sport;
    p.destinationPort = dport;
    p.protocol = protocol;
    return p;
}

// Builds IPv6 UDP endpoints, protocol 17.
PacketInfo endpoints6(const char* src, int sport, const char* dst, int dport) {
    PacketInfo p;
    p.ipv6 = true;
    p.source6 = *flowstore::parseIpv6(src);
    p.destination6 = *flowstore::parseIpv6(dst);
    p.sourcePort = sport;
    p.destinationPort = dport;
    p.protocol = 17;
    return p;
}

// The two directions become one flow whose source started it, whichever record comes first;
// a flow is handed on once nothing has been added to it for the waiting time.
TEST(FlowPairing, JoinsTheTwoDirectionsWithTheSourceThatBeganIt) {
    Handed handed;
    std::vector<FlowRecord>& flows = handed.flows;
    FlowPairing pairing("eth0", 60);
    // The answer's record first; the request began 5 ms earlier.
    pairing.add({10005, 12000, endpoints("10.0.0.2", 7000, "10.0.0.1", 7001), 4, 4000}, 1,
                handed.out);
    pairing.add({10000, 11000, endpoints("10.0.0.1", 7001, "10.0.0.2", 7000), 6, 600}, 2,
                handed.out);
    // Same start: the service port decides.
    pairing.add({20000, 20000, endpoints("10.0.0.3", 53, "10.0.0.1", 5353, 17), 1, 90}, 2,
                handed.out);
    pairing.add({20000, 20000, endpoints("10.0.0.1", 5353, "10.0.0.3", 53, 17), 1, 60}, 2,
                handed.out);
    // One direction only, from the side with the lower address and port.
    pairing.add({30000, 31999, endpoints6("2001:db8::1", 40000, "2001:db8::2", 443), 2, 200}, 1,
                handed.out);
    // Nothing is handed on, since no entry has receivedAt below 1.
    pairing.handOnWaiting(1, handed.out);
    handed.out.flush();
    EXPECT_TRUE(flows.empty());
    // Both pairs joined into one entry each, plus the lone IPv6 record.
    EXPECT_EQ(pairing.waiting(), 3u);
    // Only the IPv6 entry has receivedAt 1; each pair's receivedAt became 2 when its second record
    // came.
    pairing.handOnWaiting(2, handed.out);
    handed.out.flush();
    ASSERT_EQ(flows.size(), 1u);
    EXPECT_TRUE(flows[0].ipv6);
    EXPECT_EQ(flows[0].sourceAddress6, *flowstore::parseIpv6("2001:db8::1"));
    EXPECT_EQ(flows[0].destinationAddress6, *flowstore::parseIpv6("2001:db8::2"));
    // The IPv4 fields of an IPv6 flow keep their default of zero.
    EXPECT_EQ(flows[0].sourceAddress, 0u);
    EXPECT_EQ(flows[0].destinationPort, 443);
    EXPECT_EQ(flows[0].service, "https");
    EXPECT_EQ(flows[0].startTime, 30);
    // Its last packet at 31999 ms floors to 31 s.
    EXPECT_EQ(flows[0].endTime, 31);
    pairing.handOnWaiting(3, handed.out);
    handed.out.flush();
    ASSERT_EQ(flows.size(), 3u);
    EXPECT_EQ(pairing.waiting(), 0u);
    // Sorted because the order in which the table hands on entries is not fixed.
    std::sort(flows.begin(), flows.end(),
              [](const FlowRecord& x, const FlowRecord& y) { return x.startTime < y.startTime; });
    EXPECT_EQ(flows[0].adapter, "eth0");
    EXPECT_FALSE(flows[0].ipv6);
    EXPECT_EQ(flows[0].sourceAddress, *flowstore::parseIpv4("10.0.0.1"));
    EXPECT_EQ(flows[0].destinationAddress, *flowstore::parseIpv4("10.0.0.2"));
    EXPECT_EQ(flows[0].protocol, 6);
    EXPECT_EQ(flows[0].destinationPort, 7000);
    EXPECT_EQ(flows[0].service, "");
    EXPECT_EQ(flows[0].startTime, 10);
    EXPECT_EQ(flows[0].endTime, 12);
    EXPECT_EQ(flows[0].packets, 10);
    EXPECT_EQ(flows[0].bytes, 4600);
    EXPECT_EQ(flows[1].sourceAddress, *flowstore::parseIpv4("10.0.0.1"));
    EXPECT_EQ(flows[1].destinationAddress, *flowstore::parseIpv4("10.0.0.3"));
    EXPECT_EQ(flows[1].destinationPort, 53);
    EXPECT_EQ(flows[1].service, "domain");
    EXPECT_EQ(flows[1].bytes, 150);
}

// Records of one conversation more than the timeout apart, or whose sums would pass one
// flow's counts, are flows of their own.
TEST(FlowPairing, BeginsANewFlowPastTheTimeoutOrOneFlowsCounts) {
    struct Case {
        const char* id;
        std::vector<std::pair<std::int64_t, std::int64_t>> firstMsAndBytes;
        std::int64_t packets;
        std::vector<std::pair<std::int64_t, std::int64_t>> flows;  // packets, bytes
    };
    // Timeout 60: 1 s and 61 s are 60 apart and join, while 62 s is 61 apart and splits in either
    // order. kMaxFlowBytes - 1 plus 1 still fits, kMaxFlowBytes plus 1 does not, and two records
    // of kMaxFlowPackets each cannot share a flow.
    const std::vector<Case> cases = {
        {"within.timeout", {{1000, 10}, {61000, 10}}, 1, {{2, 20}}},
        {"past.timeout", {{1000, 10}, {62000, 10}}, 1, {{1, 10}, {1, 10}}},
        {"past.timeout.earlier", {{62000, 10}, {1000, 10}}, 1, {{1, 10}, {1, 10}}},
        {"bytes.at.most", {{1000, kMaxFlowBytes - 1}, {1000, 1}}, 1, {{2, kMaxFlowBytes}}},
        {"bytes.over", {{1000, kMaxFlowBytes}, {1000, 1}}, 1, {{1, kMaxFlowBytes}, {1, 1}}},
        {"packets.over",
         {{1000, 1}, {1000, 1}},
         kMaxFlowPackets,
         {{kMaxFlowPackets, 1}, {kMaxFlowPackets, 1}}},
    };
    for (const Case& c : cases) {
        Handed handed;
        std::vector<FlowRecord>& flows = handed.flows;
        FlowPairing pairing("eth0", 60);
        for (const auto& [firstMs, bytes] : c.firstMsAndBytes)
            pairing.add(
                {firstMs, firstMs, endpoints("10.0.0.1", 7001, "10.0.0.2", 80), c.packets, bytes},
                1, handed.out);
        // finish hands on what is still waiting, after any flow add already handed on, so the
        // expected order is fixed.
        pairing.finish(handed.out);
        handed.out.flush();
        std::vector<std::pair<std::int64_t, std::int64_t>> got;
        for (const FlowRecord& r : flows)
            got.emplace_back(r.packets, r.bytes);
        EXPECT_EQ(got, c.flows) << c.id;
        EXPECT_EQ(pairing.waiting(), 0u) << c.id;
    }
}

// Times at the ends of the range do not overflow.
TEST(FlowPairing, TakesTimesAtTheEndsOfTheRange) {
    Handed handed;
    std::vector<FlowRecord>& flows = handed.flows;
    FlowPairing pairing("eth0", 60);
    // Different endpoints, so the two records stay separate flows.
    pairing.add({INT64_MIN, INT64_MIN, endpoints("10.0.0.1", 1, "10.0.0.2", 2), 1, 1}, 1,
                handed.out);
    pairing.add({INT64_MAX, INT64_MAX, endpoints("10.0.0.3", 1, "10.0.0.4", 2), 1, 1}, 1,
                handed.out);
    pairing.finish(handed.out);
    handed.out.flush();
    ASSERT_EQ(flows.size(), 2u);
    std::sort(flows.begin(), flows.end(),
              [](const FlowRecord& x, const FlowRecord& y) { return x.startTime < y.startTime; });
    // INT64_MIN ms has a negative remainder, so the floor is one below the truncated quotient.
    EXPECT_EQ(flows[0].startTime, INT64_MIN / 1000 - 1);
    EXPECT_EQ(flows[1].startTime, INT64_MAX / 1000);
}

}  // namespace
}  // namespace flowcollect
