#include "suite/collector/datagram_intake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>

#include "suite/flow/ipv4_address.h"
#include "suite/flow/ipv6_address.h"
#include "tests/flowcollect/export_datagrams.h"

namespace flowcollect {
namespace {

using namespace flowcollect::testing;

Sender sender(const char* address) {
    return {address, 2055, flowstore::mappedIpv4(*flowstore::parseIpv4(address))};
}

struct IntakeTest : ::testing::Test {
    AdapterMap adapters;
    ExporterAllowList allowed;
    CollectionCounts counts;
    std::ostringstream logged;
    RateLimitedLog log{logged, "flowcollect"};
    std::vector<flowstore::FlowRecord> flows;

    DatagramIntake intake(IntakeLimits limits = {}) {
        return DatagramIntake(adapters, allowed, {.timeoutSeconds = 60, .localTime = false}, limits,
                              {}, counts, log, [this](std::vector<flowstore::FlowRecord>& batch) {
                                  flows.insert(flows.end(), batch.begin(), batch.end());
                                  batch.clear();
                              });
    }
    static void take(DatagramIntake& intake, const char* from, const Bytes& datagram,
                     std::int64_t steadyMs = 0) {
        intake.take(sender(from), datagram.data(), datagram.size(), kExportMs, steadyMs);
    }
};

// The two directions of a conversation become one flow once the other has come; a record
// without its other direction goes on after the pairing wait, and an adapter left without open
// flows is let go a flush later.
TEST_F(IntakeTest, JoinsBothDirectionsAndHandsOnAfterThePairingWait) {
    adapters.add("192.0.2.1/3=wan0");
    DatagramIntake in = intake();
    take(in, "192.0.2.1",
         ipfix({set(2, templateRecord(256, flowFields())),
                set(256, flowRecord(0x0a000001, 0x0a000002, 40000, 443, 6, 5, 700)),
                set(256, flowRecord(0x0a000002, 0x0a000001, 443, 40000, 6, 4, 3000)),
                set(256, flowRecord(0x0a000003, 0x0a000002, 40001, 443, 6, 1, 60, 4))}));
    EXPECT_EQ(in.openFlows(), 2u);
    in.flush(kExportMs, 1999);
    EXPECT_TRUE(flows.empty());
    in.flush(kExportMs, 2001);
    ASSERT_EQ(flows.size(), 2u);
    std::sort(flows.begin(), flows.end(),
              [](const auto& a, const auto& b) { return a.adapter > b.adapter; });
    EXPECT_EQ(flows[0].adapter, "wan0");
    EXPECT_EQ(flows[0].packets, 9);
    EXPECT_EQ(flows[0].bytes, 3700);
    EXPECT_EQ(flows[0].startTime, kExportSeconds - 5);
    EXPECT_EQ(flows[1].adapter, "192.0.2.1/4");
    EXPECT_EQ(in.openFlows(), 0u);
    EXPECT_EQ(in.activeAdapters(), 2u);  // an adapter without open flows goes at the next flush
    in.flush(kExportMs, 2201);
    EXPECT_EQ(in.activeAdapters(), 0u);
    EXPECT_EQ(counts.datagrams, 1);
    EXPECT_EQ(counts.records, 3);
}

// Only listed exporters are heard; the others are counted and named in the log.
TEST_F(IntakeTest, RefusesSendersThatAreNotListedExporters) {
    allowed.add("192.0.2.0/24");
    DatagramIntake in = intake();
    take(in, "198.51.100.1", v5(1, 1));
    take(in, "192.0.2.9", v5(1, 1));
    in.finish();
    EXPECT_EQ(counts.unlisted, 1);
    ASSERT_EQ(flows.size(), 1u);
    EXPECT_EQ(flows[0].adapter, "192.0.2.9/2");
    EXPECT_EQ(logged.str(),
              "flowcollect: datagram from 198.51.100.1:2055 refused: not a listed exporter "
              "(--exporter)\n");
}

// An exporter's adapters are bounded: records of further interfaces share EXPORTER/other,
// counted, so its traffic is kept without a store row per interface it makes up.
TEST_F(IntakeTest, PutsInterfacesPastAnExportersAdaptersIntoOne) {
    DatagramIntake in = intake({.adaptersPerExporter = 2});
    std::vector<Bytes> sets{set(2, templateRecord(256, flowFields()))};
    for (int i = 0; i < 5; ++i)
        sets.push_back(set(256, flowRecord(0x0a000001, 0x0a000002, 1000 + i, 80, 6, 1, 64, i)));
    take(in, "192.0.2.1", ipfix(sets));
    in.finish();
    std::vector<std::string> names;
    for (const auto& f : flows)
        names.push_back(f.adapter);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"192.0.2.1/0", "192.0.2.1/1", "192.0.2.1/other",
                                               "192.0.2.1/other", "192.0.2.1/other"}));
    EXPECT_EQ(counts.otherAdapter, 3);
}

// Past the open flows allowed, the half that waited longest goes on, in one batch for the
// writer; the others keep waiting for their other direction.
TEST_F(IntakeTest, HandsOnTheFlowsWaitingLongestPastTheOpenFlows) {
    DatagramIntake in = intake({.openFlows = 50});
    const Bytes tmpl = set(2, templateRecord(256, flowFields()));
    for (int d = 0; d < 6; ++d) {
        std::vector<Bytes> sets{tmpl};
        for (int i = 0; i < 10; ++i)
            sets.push_back(
                set(256, flowRecord(0x0a000001, 0x0a000002, 1000 + 10 * d + i, 80, 6, 1 + d, 64)));
        take(in, "192.0.2.1", ipfix(sets), d);
    }
    // 60 open past 50: the half received longest ago (at 0, 1 and 2 ms) went on.
    EXPECT_EQ(in.openFlows(), 30u);
    EXPECT_EQ(counts.endedEarly, 30);
    EXPECT_EQ(in.activeAdapters(), 1u);
    in.flush(kExportMs, 6);
    ASSERT_EQ(flows.size(), 30u);
    // Each datagram's records have its number plus one packets.
    EXPECT_TRUE(std::all_of(flows.begin(), flows.end(),
                            [](const flowstore::FlowRecord& f) { return f.packets <= 3; }));
    in.finish();
    EXPECT_EQ(flows.size(), 60u);
    EXPECT_EQ(counts.records, 60);
}

// With many open flows, where the half ends is found from a sample of them: about half goes
// on, and every flow that went on came before every flow that waits.
TEST_F(IntakeTest, HandsOnAboutTheOlderHalfOfManyOpenFlows) {
    DatagramIntake in = intake({.openFlows = 40000});
    const Bytes tmpl = set(2, templateRecord(256, flowFields()));
    std::uint32_t source = 0x0a000000;
    for (int d = 0; d < 100; ++d) {
        std::vector<Bytes> records;
        for (int i = 0; i < 500; ++i)
            records.push_back(flowRecord(++source, 0x0b000001, 40000, 443, 6, 1 + d, 64));
        take(in, "192.0.2.1", ipfix({tmpl, set(256, joined(records))}), d);
    }
    // One cut, at 40,500 open flows, of about half of them.
    EXPECT_GT(counts.endedEarly, 40500 * 45 / 100);
    EXPECT_LT(counts.endedEarly, 40500 * 55 / 100);
    EXPECT_EQ(in.openFlows(), 50000 - static_cast<std::size_t>(counts.endedEarly));
    in.flush(kExportMs, 100);
    const auto handedOn = static_cast<std::ptrdiff_t>(counts.endedEarly);
    ASSERT_EQ(flows.size(), static_cast<std::size_t>(handedOn));
    in.finish();
    ASSERT_EQ(flows.size(), 50000u);
    // Each datagram's records have its number plus one packets.
    const auto latestHandedOn =
        std::max_element(flows.begin(), flows.begin() + handedOn,
                         [](const auto& a, const auto& b) { return a.packets < b.packets; });
    const auto earliestKept =
        std::min_element(flows.begin() + handedOn, flows.end(),
                         [](const auto& a, const auto& b) { return a.packets < b.packets; });
    EXPECT_LT(latestHandedOn->packets, earliestKept->packets);
}

// Past the adapters with open flows allowed, every held flow goes on at once: nothing is
// lost, and the memory is back.
TEST_F(IntakeTest, HandsOnEveryHeldFlowPastItsLimits) {
    DatagramIntake in = intake({.activeAdapters = 4, .openFlows = 50});
    const Bytes tmpl = set(2, templateRecord(256, flowFields()));
    for (int d = 0; d < 20; ++d) {
        std::vector<Bytes> sets{tmpl};
        for (int i = 0; i < 10; ++i)
            sets.push_back(
                set(256, flowRecord(0x0a000001, 0x0a000002, 1000 + 10 * d + i, 80, 6, 1, 64, d)));
        take(in, "192.0.2.1", ipfix(sets));
        EXPECT_LE(in.openFlows(), 50u);
        EXPECT_LE(in.activeAdapters(), 4u);
    }
    EXPECT_GT(counts.endedEarly, 0);
    in.finish();
    EXPECT_EQ(flows.size(), 200u);
}

}  // namespace
}  // namespace flowcollect
