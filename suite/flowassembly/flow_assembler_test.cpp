#include "suite/flowassembly/flow_assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "suite/flow/ipv4_address.h"

namespace flowstore {
namespace {

PacketInfo endpoints(const char* src, int sport, const char* dst, int dport, int protocol = 6) {
    PacketInfo p;
    p.source = *parseIpv4(src);
    p.destination = *parseIpv4(dst);
    p.sourcePort = sport;
    p.destinationPort = dport;
    p.protocol = protocol;
    p.ipBytes = 100;
    return p;
}

// The two directions an exporter reports become one flow whose source started
// it, whichever record comes first; a flow is handed on once nothing has been
// added to it for the waiting time.
TEST(FlowAssembler, JoinsTheTwoDirectionsOfExportedFlows) {
    std::vector<FlowRecord> flows;
    FlowAssembler a("eth0", 60, [&](const FlowRecord& r) { flows.push_back(r); });
    // The answer's record first; the request began 5 ms earlier.
    a.addSummary({10005, 12000, endpoints("10.0.0.2", 7000, "10.0.0.1", 7001), 4, 4000}, 1);
    a.addSummary({10000, 11000, endpoints("10.0.0.1", 7001, "10.0.0.2", 7000), 6, 600}, 2);
    // Same start: the service port decides.
    a.addSummary({20000, 20000, endpoints("10.0.0.3", 53, "10.0.0.1", 5353, 17), 1, 90}, 2);
    a.addSummary({20000, 20000, endpoints("10.0.0.1", 5353, "10.0.0.3", 53, 17), 1, 60}, 2);
    a.flushHeld(2);
    EXPECT_TRUE(flows.empty());
    a.flushHeld(3);
    ASSERT_EQ(flows.size(), 2u);
    std::sort(flows.begin(), flows.end(),
              [](const FlowRecord& x, const FlowRecord& y) { return x.startTime < y.startTime; });
    EXPECT_EQ(flows[0].sourceAddress, *parseIpv4("10.0.0.1"));
    EXPECT_EQ(flows[0].destinationPort, 7000);
    EXPECT_EQ(flows[0].startTime, 10);
    EXPECT_EQ(flows[0].endTime, 12);
    EXPECT_EQ(flows[0].packets, 10);
    EXPECT_EQ(flows[0].bytes, 4600);
    EXPECT_EQ(flows[1].sourceAddress, *parseIpv4("10.0.0.1"));
    EXPECT_EQ(flows[1].destinationPort, 53);
    EXPECT_EQ(flows[1].service, "domain");
    EXPECT_EQ(flows[1].bytes, 150);
}

// With an active timeout a busy flow is stored in pieces of that length.
TEST(FlowAssembler, SplitsLongFlowsAtTheActiveTimeout) {
    std::vector<FlowRecord> flows;
    FlowAssembler a(
        "lo", 60, [&](const FlowRecord& r) { flows.push_back(r); }, 300);
    for (std::int64_t t = 0; t < 700; t += 10)
        a.add(t, endpoints("10.0.0.1", 40000, "10.0.0.2", 443));
    a.finish();
    ASSERT_EQ(flows.size(), 3u);
    EXPECT_EQ(flows[0].startTime, 0);
    EXPECT_EQ(flows[0].endTime, 290);
    EXPECT_EQ(flows[0].packets, 30);
    EXPECT_EQ(flows[1].startTime, 300);
    EXPECT_EQ(flows[2].packets, 10);
    // A live capture's clock ends a flow that has gone quiet, and one that lasted too long.
    FlowAssembler live(
        "lo", 60, [&](const FlowRecord& r) { flows.push_back(r); }, 300);
    live.add(1000, endpoints("10.0.0.1", 40000, "10.0.0.2", 443));
    live.expire(1060);
    EXPECT_EQ(live.openFlows(), 1u);
    live.expire(1061);
    EXPECT_EQ(live.openFlows(), 0u);
}

// Sums stay within what one flow carries: summaries that would pass it begin a new flow, and
// times at the ends of the range are taken without overflow. Each row adds the summaries to
// one conversation and expects the flows' packets and bytes.
TEST(FlowAssembler, KeepsEveryFlowWithinTheCountsOfOneFlow) {
    struct Case {
        const char* id;
        std::vector<std::pair<std::int64_t, std::int64_t>> summaries;  // packets, bytes
        std::vector<std::pair<std::int64_t, std::int64_t>> flows;
    } cases[] = {
        {"bytes.under", {{1, kMaxFlowBytes - 1}, {1, 1}}, {{2, kMaxFlowBytes}}},
        {"bytes.over", {{1, kMaxFlowBytes}, {1, 1}}, {{1, kMaxFlowBytes}, {1, 1}}},
        {"packets.over", {{kMaxFlowPackets, 64}, {2, 128}}, {{kMaxFlowPackets, 64}, {2, 128}}},
        {"many.over",
         {{1, kMaxFlowBytes}, {1, kMaxFlowBytes}, {1, kMaxFlowBytes}},
         {{1, kMaxFlowBytes}, {1, kMaxFlowBytes}, {1, kMaxFlowBytes}}},
    };
    for (const Case& c : cases) {
        std::vector<FlowRecord> flows;
        FlowAssembler a("eth0", 60, [&](const FlowRecord& r) { flows.push_back(r); });
        for (const auto& [packets, bytes] : c.summaries)
            a.addSummary({1000, 2000, endpoints("10.0.0.1", 7001, "10.0.0.2", 80), packets, bytes},
                         1);
        a.finish();
        std::vector<std::pair<std::int64_t, std::int64_t>> got;
        for (const FlowRecord& r : flows)
            got.emplace_back(r.packets, r.bytes);
        EXPECT_EQ(got, c.flows) << c.id;
    }
    std::vector<FlowRecord> flows;
    FlowAssembler a("eth0", 60, [&](const FlowRecord& r) { flows.push_back(r); });
    a.addSummary({INT64_MIN, INT64_MIN, endpoints("10.0.0.1", 1, "10.0.0.2", 2), 1, 1}, 1);
    a.addSummary({INT64_MAX, INT64_MAX, endpoints("10.0.0.3", 1, "10.0.0.4", 2), 1, 1}, 1);
    a.finish();
    ASSERT_EQ(flows.size(), 2u);
    EXPECT_EQ(flows[0].startTime, INT64_MIN / 1000 - 1);
    EXPECT_EQ(flows[1].startTime, INT64_MAX / 1000);
}

// With a limit on open flows, a flood of new conversations hands on the flows idle longest
// and keeps the busy one whole.
TEST(FlowAssembler, HandsOnTheFlowsIdleLongestToStayWithinItsLimit) {
    std::vector<FlowRecord> flows;
    FlowAssembler a("lo", 100000, [&](const FlowRecord& r) { flows.push_back(r); });
    a.limitOpenFlows(100);
    for (int i = 0; i < 1000; ++i) {
        a.add(i, endpoints("10.0.0.1", 40000, "10.0.0.2", 443));
        PacketInfo fresh = endpoints("10.1.0.1", 1024 + i, "10.0.0.2", 80);
        a.add(i, fresh);
        EXPECT_LE(a.openFlows(), 100u);
    }
    EXPECT_EQ(a.endedEarly(), static_cast<std::int64_t>(flows.size()));
    EXPECT_GE(a.endedEarly(), 1000 - 99);
    a.finish();
    EXPECT_EQ(flows.size(), 1001u);
    const auto busy = std::find_if(flows.begin(), flows.end(),
                                   [](const FlowRecord& r) { return r.destinationPort == 443; });
    ASSERT_NE(busy, flows.end());
    EXPECT_EQ(busy->packets, 1000);
}

}  // namespace
}  // namespace flowstore
