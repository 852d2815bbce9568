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
