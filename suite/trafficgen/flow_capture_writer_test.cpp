/*
 * Writes 5000 generated flows of each traffic shape into a capture, then reads it back twice: with
 * libpcap to check link type, time order and stored lengths, and with the suite's importer to
 * check that the flows come back. Office traffic is written with Packets::Fewest and internet
 * traffic with Packets::AsCounted. ICMP flows are compared only by their byte total, since the
 * importer may merge pings between the same hosts; every other flow must match one for one.
 */
#include "suite/trafficgen/flow_capture_writer.h"

#include <pcap/pcap.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "suite/flow/protocol_names.h"
#include "suite/flow/stamp.h"
#include "suite/importers/pcap_flow_reader.h"
#include "suite/trafficgen/traffic_generator.h"

namespace flowstore {
namespace {

// What of a flow a capture carries: no adapter, no host names, packets only approximately.
// A one-packet flow ends where it starts.
auto carried(const FlowRecord& r) {
    // Leaves out end time, packet count, adapter and host names, which the capture does not
    // reproduce exactly; start time comes first, so the tuple sorts flows by start.
    return std::tuple(r.startTime, r.sourceAddress, r.destinationAddress, r.protocol,
                      r.destinationPort, r.service, r.bytes);
}

struct CaptureCase {
    const char* id;
    TrafficShape shape;
    FlowCaptureWriter::Packets packets;
};

class FlowCaptureWriterTest : public ::testing::TestWithParam<CaptureCase> {};

INSTANTIATE_TEST_SUITE_P(Shapes, FlowCaptureWriterTest,
                         ::testing::Values(CaptureCase{"office", TrafficShape::Office,
                                                       FlowCaptureWriter::Packets::Fewest},
                                           CaptureCase{"internet", TrafficShape::Internet,
                                                       FlowCaptureWriter::Packets::AsCounted}),
                         [](const auto& info) { return std::string(info.param.id); });

TEST_P(FlowCaptureWriterTest, ImportsAsTheGeneratedFlowsWithTimesInOrder) {
    const CaptureCase& c = GetParam();
    const std::string path =
        ::testing::TempDir() + "generated-" + std::to_string(getpid()) + ".pcap";
    TrafficProfile profile;
    profile.start = *parseStamp("20261207000000");
    profile.days = 2;
    profile.records = 5000;
    profile.shape = c.shape;
    TrafficGenerator generator(profile);
    std::vector<FlowRecord> generated;
    FlowCaptureWriter writer(path, c.packets);
    for (int i = 0; i < profile.records; ++i) {
        generated.push_back(generator.next());
        writer.add(generated.back());
    }
    writer.finish();

    // Packets come in the order of their time, captured as their headers only.
    char error[PCAP_ERRBUF_SIZE] = "";
    // pcap_close runs on every exit, including a failed ASSERT.
    std::unique_ptr<pcap_t, decltype(&pcap_close)> capture(pcap_open_offline(path.c_str(), error),
                                                           &pcap_close);
    ASSERT_TRUE(capture) << error;
    EXPECT_EQ(pcap_datalink(capture.get()), DLT_EN10MB);
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    std::int64_t packets = 0, previous = INT64_MIN;
    while (pcap_next_ex(capture.get(), &header, &data) == 1) {
        const std::int64_t at = std::int64_t{header->ts.tv_sec} * 1000000 + header->ts.tv_usec;
        ASSERT_GE(at, previous) << packets;
        // No frame stores more than 14 + 20 + 20 = 54 header bytes, and none claims fewer bytes
        // than it stores.
        ASSERT_LE(header->caplen, 54u);
        ASSERT_LE(header->caplen, header->len);
        previous = at;
        ++packets;
    }
    EXPECT_EQ(packets, writer.packets());
    // Both splits must stay under 20 packets per flow on average.
    EXPECT_LT(packets, 20 * profile.records);

    std::vector<FlowRecord> imported;
    const PcapImportCounts counts = readPcapFlows(
        path, PcapImportOptions{}, [&](const FlowRecord& r) { imported.push_back(r); });
    std::filesystem::remove(path);
    // The importer reads every packet written and skips none.
    EXPECT_EQ(counts.packets, packets);
    EXPECT_EQ(counts.skipped, 0);

    // Pings of one host to another within the idle timeout are one flow to any importer; the
    // other flows come back one for one, and the pings' bytes add up.
    auto byStart = [](const FlowRecord& a, const FlowRecord& b) { return carried(a) < carried(b); };
    std::vector<FlowRecord> expected;
    std::int64_t expectedPingBytes = 0, pingBytes = 0, pingFlows = 0;
    for (const FlowRecord& r : generated) {
        if (r.protocol == kIcmp) {
            expectedPingBytes += r.bytes;
            ++pingFlows;
        } else {
            expected.push_back(r);
        }
    }
    // Sums the imported ping bytes while dropping them, for comparison with the generated total.
    std::erase_if(imported, [&](const FlowRecord& r) {
        if (r.protocol == kIcmp)
            pingBytes += r.bytes;
        return r.protocol == kIcmp;
    });
    EXPECT_EQ(pingBytes, expectedPingBytes);
    // Each shape must produce pings, so the ICMP path is exercised.
    EXPECT_GT(pingFlows, 0);
    // Both sides are sorted by the carried tuple and then compared pair by pair.
    std::sort(expected.begin(), expected.end(), byStart);
    std::sort(imported.begin(), imported.end(), byStart);
    ASSERT_EQ(imported.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(carried(imported[i]), carried(expected[i])) << i;
        // The capture names no adapter, yet the importer reports eth0 for each flow.
        EXPECT_EQ(imported[i].adapter, "eth0");
        EXPECT_GE(imported[i].packets, 1);
        // AsCounted keeps each flow's packet count; Fewest may merge packets but never adds any.
        if (c.packets == FlowCaptureWriter::Packets::AsCounted)
            EXPECT_EQ(imported[i].packets, expected[i].packets) << i;
        else
            EXPECT_LE(imported[i].packets, expected[i].packets) << i;
        // A one-packet flow's end collapses to its start; otherwise the last packet falls at the
        // generated end.
        EXPECT_EQ(imported[i].endTime,
                  imported[i].packets == 1 ? expected[i].startTime : expected[i].endTime)
            << i;
    }
}

}  // namespace
}  // namespace flowstore
