#include "suite/flowassembly/flow_assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "suite/flow/ipv4_address.h"
#include "suite/flowassembly/conversation_key.h"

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

// Flows that end together are handed on in the order of their keys: IPv4 ones as two numbers
// each, a mix with IPv6 through the keys themselves. Each comes out with its own endpoints,
// ports, protocol and service, whichever side of its key began it.
TEST(FlowAssembler, HandsOnFlowsInTheOrderOfTheirKeys) {
    PacketInfo v6 = endpoints("0.0.0.0", 5353, "0.0.0.0", 53, 17);
    v6.ipv6 = true;
    v6.source = v6.destination = 0;
    v6.source6[15] = 9;
    v6.destination6[0] = 0x20;
    const std::vector<PacketInfo> ipv4 = {
        endpoints("10.0.0.9", 40000, "10.0.0.2", 443),
        endpoints("10.0.0.3", 443, "10.0.0.1", 40001),  // the server's answer first
        endpoints("10.0.0.1", 40000, "10.0.0.2", 443),
        endpoints("10.0.0.1", 40000, "10.0.0.2", 443, 17),
        endpoints("192.168.1.1", 0, "10.0.0.1", 0, 1),
        endpoints("10.0.0.1", 5000, "10.0.0.1", 4000, 17),
    };
    std::vector<PacketInfo> mixed = ipv4;
    mixed.push_back(v6);
    for (const auto& packets : {ipv4, mixed}) {
        std::vector<FlowRecord> flows;
        FlowAssembler a("lo", 60, [&](const FlowRecord& r) { flows.push_back(r); });
        for (const PacketInfo& p : packets)
            a.add(100, p);
        a.finish();
        ASSERT_EQ(flows.size(), packets.size());
        std::vector<FlowKey> keys;
        for (const FlowRecord& r : flows) {
            const auto sent =
                std::find_if(packets.begin(), packets.end(), [&](const PacketInfo& q) {
                    return q.protocol == r.protocol && q.ipv6 == r.ipv6 &&
                           ((q.source == r.sourceAddress && q.destination == r.destinationAddress &&
                             q.source6 == r.sourceAddress6 &&
                             q.destinationPort == r.destinationPort) ||
                            (q.destination == r.sourceAddress && q.source == r.destinationAddress &&
                             q.destination6 == r.sourceAddress6 &&
                             q.sourcePort == r.destinationPort));
                });
            ASSERT_NE(sent, packets.end());
            bool senderFirst = false;
            keys.push_back(conversationKey(*sent, senderFirst));
        }
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));

        // The server answered first: its client is the source all the same.
        const auto answered = std::find_if(flows.begin(), flows.end(), [](const FlowRecord& r) {
            return r.sourceAddress == *parseIpv4("10.0.0.1") && r.destinationPort == 443 &&
                   r.protocol == 6 && r.destinationAddress != *parseIpv4("10.0.0.2");
        });
        ASSERT_NE(answered, flows.end());
        EXPECT_EQ(answered->destinationAddress, *parseIpv4("10.0.0.3"));
        EXPECT_EQ(answered->service, "https");
    }
}

}  // namespace
}  // namespace flowstore
