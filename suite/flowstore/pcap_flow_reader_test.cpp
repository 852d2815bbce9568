/*
 * Tests the capture import end to end. Helpers build IPv4 packets and link-layer frames byte by
 * byte, and writeCapture stores them as an Ethernet pcap file at a per-process temporary path.
 * readPcapFlows is then checked for its counts and for the flow records it hands to its callback.
 * Other tests give damaged or truncated files to looksLikeCapture and readPcapFlows, and raw
 * frames of each link type to decodePacket.
 */
#include "suite/flowstore/pcap_flow_reader.h"

#include <pcap/pcap.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "suite/flowstore/flow_import_error.h"
#include "suite/flowstore/ipv4_address.h"
#include "suite/flowstore/packet_decoder.h"
#include "suite/flowstore/stamp.h"

namespace flowstore {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Bits of the TCP flags byte, which ipPacket writes at offset 13 of the TCP header (offset 33 of
// the packet).
constexpr std::uint8_t kSyn = 0x02, kAck = 0x10;

// Writes the low 16 bits of `v` most significant byte first, the byte order of IPv4 and TCP/UDP
// headers; for example, 60 gives 0x00 0x3c.
void put16(Bytes& b, std::size_t at, int v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// An IPv4 packet with a TCP, UDP or ICMP header and `payload` bytes of data.
Bytes ipPacket(const char* src, const char* dst, int protocol, int sport, int dport, int payload,
               std::uint8_t tcpFlags = kAck) {
    // A TCP header without options is 20 bytes, UDP's is 8, and ICMP is also given 8. So a TCP
    // packet with 20 bytes of data totals 60, and a UDP one with 32 totals 60.
    const std::size_t l4 = protocol == 6 ? 20 : 8;
    Bytes b(20 + l4 + static_cast<std::size_t>(payload), 0);
    // Version 4 with a header length of 5 words (20 bytes); offset 2 holds the total length, 8 the
    // TTL and 9 the protocol.
    b[0] = 0x45;
    put16(b, 2, static_cast<int>(b.size()));
    b[8] = 64;
    b[9] = static_cast<std::uint8_t>(protocol);
    put32(b, 12, *parseIpv4(src));
    put32(b, 16, *parseIpv4(dst));
    if (protocol == 6 || protocol == 17) {
        put16(b, 20, sport);
        put16(b, 22, dport);
    }
    if (protocol == 6) {
        // A data offset of 5 words, so the payload follows the 20-byte TCP header directly.
        b[32] = 0x50;
        b[33] = tcpFlags;
    }
    return b;
}

Bytes ethernet(const Bytes& payload, int etherType = 0x0800, bool vlan = false) {
    // Twelve bytes stand for both MAC addresses. A VLAN frame gets an 802.1Q tag (0x8100, tag
    // control 7) before the EtherType, which makes the link header 18 bytes instead of 14.
    Bytes frame(12, 0x02);
    if (vlan)
        frame.insert(frame.end(), {0x81, 0x00, 0x00, 0x07});
    frame.push_back(static_cast<std::uint8_t>(etherType >> 8));
    frame.push_back(static_cast<std::uint8_t>(etherType));
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

struct Frame {
    std::int64_t second;
    Bytes data;
    std::size_t capturedLength = 0;  // 0: the whole frame
};

// Writes each frame with `len` as its full size and `caplen` as the part actually stored, which is
// how many bytes pcap_dump takes from the data. On failure the ASSERT returns from this helper
// only, not from the calling test.
void writeCapture(const std::string& path, const std::vector<Frame>& frames) {
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65535);
    pcap_dumper_t* dumper = pcap_dump_open(dead, path.c_str());
    ASSERT_NE(dumper, nullptr) << pcap_geterr(dead);
    for (const Frame& f : frames) {
        pcap_pkthdr header{};
        header.ts.tv_sec = f.second;
        header.len = static_cast<bpf_u_int32>(f.data.size());
        header.caplen =
            static_cast<bpf_u_int32>(f.capturedLength ? f.capturedLength : f.data.size());
        pcap_dump(reinterpret_cast<u_char*>(dumper), &header, f.data.data());
    }
    pcap_dump_close(dumper);
    pcap_close(dead);
}

FlowRecord expected(const char* start, const char* end, const char* src, const char* dst,
                    int protocol, int port, const char* service, std::int64_t packets,
                    std::int64_t bytes) {
    FlowRecord r;
    r.startTime = *parseStamp(start);
    r.endTime = *parseStamp(end);
    r.adapter = "lan0";
    r.sourceAddress = *parseIpv4(src);
    r.destinationAddress = *parseIpv4(dst);
    r.protocol = protocol;
    r.destinationPort = port;
    r.service = service;
    r.packets = packets;
    r.bytes = bytes;
    return r;
}

class PcapFlowReaderTest : public ::testing::Test {
  protected:
    // The process id keeps concurrent test runs apart, and the destructor removes the file however
    // the test ended.
    std::string path = (std::filesystem::temp_directory_path() /
                        ("flowstore_" + std::to_string(::getpid()) + ".pcap"))
                           .string();
    ~PcapFlowReaderTest() override { std::filesystem::remove(path); }
};

TEST_F(PcapFlowReaderTest, GroupsPacketsIntoFlowsByEndpointsProtocolAndIdleTime) {
    const std::int64_t t0 = *parseStamp("20260105080000");
    const char* client = "10.0.0.1";
    writeCapture(
        path, {
                  // A TCP connection, both directions: 60 + 60 + 52 + 552 + 1052 bytes of IP.
                  {t0, ethernet(ipPacket(client, "93.184.216.34", 6, 50000, 443, 20, kSyn))},
                  {t0, ethernet(ipPacket("93.184.216.34", client, 6, 443, 50000, 20, kSyn | kAck))},
                  {t0 + 1, ethernet(ipPacket(client, "93.184.216.34", 6, 50000, 443, 12))},
                  {t0 + 2, ethernet(ipPacket(client, "93.184.216.34", 6, 50000, 443, 512))},
                  {t0 + 3,
                   ethernet(ipPacket("93.184.216.34", client, 6, 443, 50000, 1012), 0x0800, true)},
                  // Seen from its reply on: the client is still the source.
                  {t0 + 5, ethernet(ipPacket("192.168.1.10", client, 6, 80, 51000, 100))},
                  {t0 + 6, ethernet(ipPacket(client, "192.168.1.10", 6, 51000, 80, 0))},
                  // A lookup and its answer; the same endpoints again after the timeout.
                  {t0 + 10, ethernet(ipPacket(client, "8.8.8.8", 17, 40000, 53, 32))},
                  {t0 + 10, ethernet(ipPacket("8.8.8.8", client, 17, 53, 40000, 64))},
                  {t0 + 200, ethernet(ipPacket(client, "8.8.8.8", 17, 40000, 53, 32))},
                  // A ping and its answer.
                  {t0 + 20, ethernet(ipPacket(client, "10.0.0.254", 1, 0, 0, 56))},
                  {t0 + 20, ethernet(ipPacket("10.0.0.254", client, 1, 0, 0, 56))},
                  // Skipped: ARP, IPv6, and an IPv4 frame cut inside its header.
                  {t0 + 30, ethernet(Bytes(28, 0), 0x0806)},
                  {t0 + 30, ethernet(Bytes(40, 0x60), 0x86dd)},
                  {t0 + 30, ethernet(ipPacket(client, "8.8.4.4", 17, 40001, 53, 10)), 14 + 12},
              });

    // A 60-second idle timeout: the UDP packet at t0+200, 190 s after the lookup, must start a
    // second flow between the same endpoints.
    PcapImportOptions options;
    options.adapter = "lan0";
    options.flowTimeoutSeconds = 60;
    options.localTime = false;
    std::vector<FlowRecord> flows;
    const PcapImportCounts counts =
        readPcapFlows(path, options, [&](const FlowRecord& r) { flows.push_back(r); });
    // All 15 frames count as packets, and the ARP, IPv6 and truncated frames also count as
    // skipped. The five flows are the port-443 connection, the port-80 exchange, two lookups and
    // the ping.
    EXPECT_EQ(counts.packets, 15);
    EXPECT_EQ(counts.skipped, 3);
    EXPECT_EQ(counts.flows, 5);

    // Sorted by start and port, so the comparison does not depend on the order in which the reader
    // reports flows.
    std::sort(flows.begin(), flows.end(), [](const FlowRecord& a, const FlowRecord& b) {
        return std::tie(a.startTime, a.destinationPort) < std::tie(b.startTime, b.destinationPort);
    });
    // Bytes count the IP datagram without link headers. The second flow is 20+20+100 = 140 plus
    // 20+20+0 = 40, and each ICMP packet is 20+8+56 = 84. The last flow starts at t0+200, which is
    // 08:03:20.
    EXPECT_THAT(flows, ::testing::ElementsAre(
                           expected("20260105080000", "20260105080003", client, "93.184.216.34", 6,
                                    443, "https", 5, 60 + 60 + 52 + 552 + 1052),
                           expected("20260105080005", "20260105080006", client, "192.168.1.10", 6,
                                    80, "http", 2, 140 + 40),
                           expected("20260105080010", "20260105080010", client, "8.8.8.8", 17, 53,
                                    "domain", 2, 60 + 92),
                           expected("20260105080020", "20260105080020", client, "10.0.0.254", 1, 0,
                                    "", 2, 84 + 84),
                           expected("20260105080320", "20260105080320", client, "8.8.8.8", 17, 53,
                                    "domain", 1, 60)));
}

TEST_F(PcapFlowReaderTest, RecognisesCapturesAndRefusesBrokenOnes) {
    writeCapture(path, {{0, ethernet(ipPacket("10.0.0.1", "10.0.0.2", 17, 1, 2, 0))}});
    EXPECT_TRUE(looksLikeCapture(path));

    std::ofstream(path, std::ios::trunc) << "start,end\n";
    EXPECT_FALSE(looksLikeCapture(path));

    // A header that promises a length no capture has.
    writeCapture(path, {{0, ethernet(ipPacket("10.0.0.1", "10.0.0.2", 17, 1, 2, 100))}});
    {
        // Offset 24 skips the pcap file header, and 8 more skip the first record's two time-stamp
        // fields, which lands on its captured-length field.
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(24 + 8);
        f.write("\xff\xff\xff\x7f", 4);
    }
    // The import must throw; ADD_FAILURE marks the test failed if it returns instead.
    try {
        readPcapFlows(path, {}, [](const FlowRecord&) {});
        ADD_FAILURE() << "broken capture read";
    } catch (const FlowImportError& e) {
        EXPECT_THAT(e.what(), ::testing::StartsWith(path + ": invalid packet capture length"));
    }
}

// A capture whose writer was killed ends inside a packet: the whole packets before it are read
// and the cut bytes counted, wherever the cut falls (in the packet's data or its header).
TEST_F(PcapFlowReaderTest, ACaptureCutShortKeepsItsWholePackets) {
    // Ethernet 14 + IP 20 + UDP 8 + 100 data = 142 bytes, so each record is a 16-byte header plus
    // 142.
    const Bytes frame = ethernet(ipPacket("10.0.0.1", "10.0.0.2", 17, 1, 2, 100));
    // Cuts of 1 and 50 bytes end inside the third packet's data; 152 leaves 6 bytes of its record
    // header and 157 leaves just one.
    for (std::uintmax_t cut : {1u, 50u, 142u + 10u, 142u + 15u}) {
        writeCapture(path, {{0, frame}, {1, frame}, {2, frame}});
        std::filesystem::resize_file(path, std::filesystem::file_size(path) - cut);
        std::vector<FlowRecord> flows;
        const PcapImportCounts counts =
            readPcapFlows(path, {}, [&](const FlowRecord& r) { flows.push_back(r); });
        EXPECT_EQ(counts.packets, 2) << cut;
        // The part of the third record that remains: for a cut of 50, 16 + 142 - 50 = 108 bytes.
        EXPECT_EQ(counts.bytesCut, static_cast<std::int64_t>(16 + frame.size() - cut)) << cut;
        ASSERT_EQ(flows.size(), 1u) << cut;
        EXPECT_EQ(flows[0].packets, 2) << cut;
    }
}

TEST(PacketDecoder, FindsIpv4BehindEveryKnownLinkLayer) {
    const Bytes ip = ipPacket("10.1.2.3", "10.4.5.6", 17, 1234, 53, 4);
    auto with = [&](Bytes prefix) {
        prefix.insert(prefix.end(), ip.begin(), ip.end());
        return prefix;
    };
    struct Case {
        const char* id;
        int linkType;
        Bytes frame;
    } cases[] = {
        {"raw", DLT_RAW, ip},
        {"ethernet", DLT_EN10MB, ethernet(ip)},
        {"ethernet.vlan", DLT_EN10MB, ethernet(ip, 0x0800, true)},
        {"linux.cooked", DLT_LINUX_SLL,
         with({0, 0, 0, 1, 0, 6, 1, 2, 3, 4, 5, 6, 0, 0, 0x08, 0x00})},
        {"null.little", DLT_NULL, with({2, 0, 0, 0})},
        {"null.big", DLT_NULL, with({0, 0, 0, 2})},
    };
    // Each link type must yield the same addresses, ports and IP length of 20 + 8 + 4 = 32 bytes.
    // The cooked header ends in EtherType 0x0800, and the null header holds family 2 in either
    // byte order.
    for (const Case& c : cases) {
        const auto p = decodePacket(c.linkType, c.frame.data(), c.frame.size());
        ASSERT_TRUE(p) << c.id;
        EXPECT_EQ(p->source, *parseIpv4("10.1.2.3")) << c.id;
        EXPECT_EQ(p->destination, *parseIpv4("10.4.5.6")) << c.id;
        EXPECT_EQ(p->protocol, 17) << c.id;
        EXPECT_EQ(p->sourcePort, 1234) << c.id;
        EXPECT_EQ(p->destinationPort, 53) << c.id;
        EXPECT_EQ(p->ipBytes, 32) << c.id;
    }
    // A null header with a different family value must not decode as IPv4, and neither must 10
    // bytes that cannot hold an Ethernet header.
    const Bytes ipv6Loopback = with({24, 0, 0, 0});
    EXPECT_FALSE(decodePacket(DLT_NULL, ipv6Loopback.data(), ipv6Loopback.size()));
    EXPECT_FALSE(decodePacket(DLT_EN10MB, ip.data(), 10));
}

TEST(PacketDecoder, LaterFragmentsHaveNoPorts) {
    Bytes ip = ipPacket("10.1.2.3", "10.4.5.6", 17, 1234, 53, 40);
    // The fragment-offset field counts 8-byte units, so 185 means 1480 bytes in. Such a packet
    // carries no UDP header, so both ports read as 0.
    put16(ip, 6, 185);  // fragment offset 185 * 8
    const auto p = decodePacket(DLT_RAW, ip.data(), ip.size());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->sourcePort, 0);
    EXPECT_EQ(p->destinationPort, 0);
}

}  // namespace
}  // namespace flowstore
