/*
 * Builds small capture files with libpcap's dump writer and checks readPcapFlows and decodePacket
 * against them. The helpers write IPv4 and IPv6 headers byte by byte in network order, wrap them
 * in Ethernet frames, and dump them with whole-second timestamps, optionally cut short. expected()
 * builds the FlowRecord a test compares against. The fixture gives each test process its own file
 * in the temp directory and deletes it afterwards, so every TEST_F writes a fresh capture before
 * it reads one.
 */
#include "suite/importers/pcap_flow_reader.h"

#include <pcap/pcap.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include <unistd.h>

#include "suite/flow/ipv4_address.h"
#include "suite/flow/stamp.h"
#include "suite/flowassembly/packet_decoder.h"
#include "suite/importers/flow_import_error.h"

namespace flowstore {
namespace {

using Bytes = std::vector<std::uint8_t>;

// TCP flag bits as they sit in the flags byte of the TCP header.
constexpr std::uint8_t kSyn = 0x02, kAck = 0x10;

// Writes the low 16 bits of v big-endian at b[at] and b[at+1]; b must already be large enough.
void put16(Bytes& b, std::size_t at, int v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}

// Writes v big-endian from b[at], most significant byte first.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// An IPv4 packet with a TCP, UDP or ICMP header and `payload` bytes of data.
Bytes ipPacket(const char* src, const char* dst, int protocol, int sport, int dport, int payload,
               std::uint8_t tcpFlags = kAck) {
    // The TCP header is 20 bytes; UDP and ICMP both get 8, so a UDP packet with 32 bytes of data
    // is 20 + 8 + 32 = 60 bytes.
    const std::size_t l4 = protocol == 6 ? 20 : 8;
    Bytes b(20 + l4 + static_cast<std::size_t>(payload), 0);
    // Version 4 with a 5-word (20-byte) header, so no options.
    b[0] = 0x45;
    // Total length covers the whole packet, header included; the reader's byte counts come out as
    // these sizes.
    put16(b, 2, static_cast<int>(b.size()));
    b[8] = 64;
    b[9] = static_cast<std::uint8_t>(protocol);
    // parseIpv4 is dereferenced unchecked, so callers must pass valid dotted addresses.
    put32(b, 12, *parseIpv4(src));
    put32(b, 16, *parseIpv4(dst));
    // ICMP gets no ports: its 8 header bytes stay zero.
    if (protocol == 6 || protocol == 17) {
        put16(b, 20, sport);
        put16(b, 22, dport);
    }
    if (protocol == 6) {
        // Data offset of 5 words, a 20-byte TCP header; the flags go in the next byte.
        b[32] = 0x50;
        b[33] = tcpFlags;
    }
    return b;
}

// An IPv6 packet with a UDP header and `payload` bytes of data; `fragment`
// puts a fragment header (offset in 8-byte units, more-fragments flag) first.
struct Ipv6Fragment {
    int offset = 0;
    bool more = false;
    std::uint32_t id = 0;
};
Bytes ipv6Packet(std::uint8_t srcLast, std::uint8_t dstLast, int sport, int dport, int payload,
                 std::optional<Ipv6Fragment> fragment = std::nullopt) {
    // The fragment header is 8 bytes, and only a datagram's first fragment (offset 0) carries the
    // UDP ports.
    const std::size_t fragmentHeader = fragment ? 8 : 0;
    const bool ports = !fragment || fragment->offset == 0;
    // For example, 600 bytes at offset 150 give 40 + 8 + 0 + 600 = 648 bytes with no UDP header.
    Bytes b(40 + fragmentHeader + (ports ? 8 : 0) + static_cast<std::size_t>(payload), 0);
    b[0] = 0x60;
    // The IPv6 payload length excludes the 40-byte fixed header.
    put16(b, 4, static_cast<int>(b.size() - 40));
    // The next header is the fragment header (44) when fragmenting, otherwise UDP (17).
    b[6] = fragment ? 44 : 17;
    b[7] = 64;
    // Source and destination share the same four leading bytes as ipv6Address, so the decoded
    // addresses compare equal to ipv6Address(srcLast) and ipv6Address(dstLast).
    for (std::size_t at : {8u, 24u}) {
        b[at] = 0x20;
        b[at + 1] = 0x01;
        b[at + 2] = 0x0d;
        b[at + 3] = 0xb8;
    }
    b[23] = srcLast;
    b[39] = dstLast;
    std::size_t l4 = 40;
    if (fragment) {
        b[40] = 17;
        // The offset sits in the upper 13 bits, and the low bit is the more-fragments flag.
        put16(b, 42, fragment->offset << 3 | (fragment->more ? 1 : 0));
        put32(b, 44, fragment->id);
        l4 = 48;
    }
    if (ports) {
        put16(b, l4, sport);
        put16(b, l4 + 2, dport);
    }
    return b;
}

// The address ipv6Packet writes for a given last byte, with all other bytes zero.
Ipv6Address ipv6Address(std::uint8_t last) {
    Ipv6Address a{0x20, 0x01, 0x0d, 0xb8};
    a[15] = last;
    return a;
}

// A fragment of an IPv4 datagram: identification, offset in 8-byte units, more-fragments flag.
Bytes ipv4Fragment(Bytes packet, int id, int offset, bool more) {
    // Identification goes at byte 4; fragments of one datagram must share it to be joined.
    put16(packet, 4, id);
    // 0x2000 is the more-fragments bit; the offset in 8-byte units fills the low bits.
    put16(packet, 6, (more ? 0x2000 : 0) | offset);
    return packet;
}

// Both MAC addresses are 12 bytes of 0x02, so the header is 14 bytes, or 18 with the VLAN tag
// (0x8100, tag 7) before the EtherType.
Bytes ethernet(const Bytes& payload, int etherType = 0x0800, bool vlan = false) {
    Bytes frame(12, 0x02);
    if (vlan)
        frame.insert(frame.end(), {0x81, 0x00, 0x00, 0x07});
    frame.push_back(static_cast<std::uint8_t>(etherType >> 8));
    frame.push_back(static_cast<std::uint8_t>(etherType));
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

// One record to dump; second is the timestamp, and the sub-second part is always zero.
struct Frame {
    std::int64_t second;
    Bytes data;
    std::size_t capturedLength = 0;  // 0: the whole frame
};

// Writes an Ethernet capture with the given snap length and timestamp precision. Records may be
// longer than the snap length, and capturedLength below the frame size simulates a cut frame.
void writeCapture(const std::string& path, const std::vector<Frame>& frames, int snapLength = 65535,
                  std::uint32_t precision = PCAP_TSTAMP_PRECISION_MICRO) {
    // A dead handle needs no device; it only supplies the link type, snap length and precision
    // that the dumper writes into the file header.
    pcap_t* dead = pcap_open_dead_with_tstamp_precision(DLT_EN10MB, snapLength, precision);
    pcap_dumper_t* dumper = pcap_dump_open(dead, path.c_str());
    // An ASSERT in this void helper only returns from it; the calling test still goes on to read
    // the file.
    ASSERT_NE(dumper, nullptr) << pcap_geterr(dead);
    for (const Frame& f : frames) {
        pcap_pkthdr header{};
        header.ts.tv_sec = f.second;
        header.len = static_cast<bpf_u_int32>(f.data.size());
        header.caplen =
            static_cast<bpf_u_int32>(f.capturedLength ? f.capturedLength : f.data.size());
        pcap_dump(reinterpret_cast<u_char*>(dumper), &header, f.data.data());
    }
    // Closing the dumper flushes the records to the file before the reader opens it.
    pcap_dump_close(dumper);
    pcap_close(dead);
}

// Every expected record has adapter "lan0", so tests that compare whole records must set
// options.adapter to match; fields not set here keep their defaults.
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
    // The process id in the name keeps concurrent test processes from sharing one file.
    std::string path = (std::filesystem::temp_directory_path() /
                        ("flowstore_" + std::to_string(::getpid()) + ".pcap"))
                           .string();
    ~PcapFlowReaderTest() override { std::filesystem::remove(path); }
};

TEST_F(PcapFlowReaderTest, GroupsPacketsIntoFlowsByEndpointsProtocolAndIdleTime) {
    const std::int64_t t0 = *parseStamp("20260105080000");
    const char* client = "10.0.0.1";
    // Frames are dumped out of time order (t0+200 before t0+20), so grouping must not depend on
    // file order.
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
                  // Skipped: ARP, and an IPv4 frame cut inside its header.
                  {t0 + 30, ethernet(Bytes(28, 0), 0x0806)},
                  {t0 + 30, ethernet(ipPacket(client, "8.8.4.4", 17, 40001, 53, 10)), 14 + 12},
                  // A lookup over IPv6: 88 + 120 bytes.
                  {t0 + 40, ethernet(ipv6Packet(7, 53, 40002, 53, 40), 0x86dd)},
                  {t0 + 40, ethernet(ipv6Packet(53, 7, 53, 40002, 72), 0x86dd)},
              });

    // The timeout is 60 s, so the lookup repeated at t0+200, 190 s after the last one, starts a
    // new flow.
    PcapImportOptions options;
    options.adapter = "lan0";
    options.flowTimeoutSeconds = 60;
    // UTC keeps the result independent of the machine's time zone.
    options.localTime = false;
    std::vector<FlowRecord> flows;
    const PcapImportCounts counts =
        readPcapFlows(path, options, [&](const FlowRecord& r) { flows.push_back(r); });
    // 16 frames: 5 + 2 TCP, 3 UDP, 2 ICMP, 2 skipped and 2 IPv6; only ARP and the frame cut at 14
    // + 12 bytes (inside its 20-byte IPv4 header) are skipped.
    EXPECT_EQ(counts.packets, 16);
    EXPECT_EQ(counts.skipped, 2);
    EXPECT_EQ(counts.flows, 6);
    // An IPv6 flow keeps its IPv4 address fields zero. Its bytes are 40 + 8 + 40 = 88 and 40 + 8 +
    // 72 = 120.
    FlowRecord v6 = expected("20260105080040", "20260105080040", "0.0.0.0", "0.0.0.0", 17, 53,
                             "domain", 2, 88 + 120);
    v6.ipv6 = true;
    v6.sourceAddress6 = ipv6Address(7);
    v6.destinationAddress6 = ipv6Address(53);

    // Sorts by start and then port so ElementsAre can compare in a fixed order whatever order the
    // sink received the records.
    std::sort(flows.begin(), flows.end(), [](const FlowRecord& a, const FlowRecord& b) {
        return std::tie(a.startTime, a.destinationPort) < std::tie(b.startTime, b.destinationPort);
    });
    // The expected bytes are IP total lengths, without the Ethernet header. TCP with 20, 20, 12,
    // 512 and 1012 data bytes gives 60 + 60 + 52 + 552 + 1052; the VLAN-tagged fifth frame still
    // joins. The port-80 flow names the client as source even though the server's 140-byte packet
    // came first. ICMP has port 0 and no service.
    EXPECT_THAT(flows, ::testing::ElementsAre(
                           expected("20260105080000", "20260105080003", client, "93.184.216.34", 6,
                                    443, "https", 5, 60 + 60 + 52 + 552 + 1052),
                           expected("20260105080005", "20260105080006", client, "192.168.1.10", 6,
                                    80, "http", 2, 140 + 40),
                           expected("20260105080010", "20260105080010", client, "8.8.8.8", 17, 53,
                                    "domain", 2, 60 + 92),
                           expected("20260105080020", "20260105080020", client, "10.0.0.254", 1, 0,
                                    "", 2, 84 + 84),
                           v6,
                           expected("20260105080320", "20260105080320", client, "8.8.8.8", 17, 53,
                                    "domain", 1, 60)));
}

// looksLikeCapture judges by the file's start, so a CSV written over the same path is rejected.
TEST_F(PcapFlowReaderTest, RecognisesCapturesAndRefusesBrokenOnes) {
    writeCapture(path, {{0, ethernet(ipPacket("10.0.0.1", "10.0.0.2", 17, 1, 2, 0))}});
    EXPECT_TRUE(looksLikeCapture(path));

    std::ofstream(path, std::ios::trunc) << "start,end\n";
    EXPECT_FALSE(looksLikeCapture(path));

    // A header that promises a length no capture has.
    writeCapture(path, {{0, ethernet(ipPacket("10.0.0.1", "10.0.0.2", 17, 1, 2, 100))}});
    {
        // Overwrites the first record's captured length. The record header follows the 24-byte
        // file header and holds seconds, sub-seconds, captured length and original length, 4 bytes
        // each.
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(24 + 8);
        f.write("\xff\xff\xff\x7f", 4);
    }
    try {
        readPcapFlows(path, {}, [](const FlowRecord&) {});
        ADD_FAILURE() << "broken capture read";
    } catch (const FlowImportError& e) {
        // The message begins with the path, followed by the reason.
        EXPECT_THAT(e.what(), ::testing::StartsWith(path + ": invalid packet capture length"));
    }
}

// A capture whose writer was killed ends inside a packet: the whole packets before it are read
// and the cut bytes counted, wherever the cut falls (in the packet's data or its header).
TEST_F(PcapFlowReaderTest, ACaptureCutShortKeepsItsWholePackets) {
    // The frame is 14 + 20 + 8 + 100 = 142 bytes, and each record adds a 16-byte header, so the
    // last record is 158 bytes.
    const Bytes frame = ethernet(ipPacket("10.0.0.1", "10.0.0.2", 17, 1, 2, 100));
    // Cuts of 1 and 50 end inside the last packet's data; 152 and 157 leave 6 bytes and 1 byte,
    // inside its record header.
    for (std::uintmax_t cut : {1u, 50u, 142u + 10u, 142u + 15u}) {
        writeCapture(path, {{0, frame}, {1, frame}, {2, frame}});
        std::filesystem::resize_file(path, std::filesystem::file_size(path) - cut);
        std::vector<FlowRecord> flows;
        const PcapImportCounts counts =
            readPcapFlows(path, {}, [&](const FlowRecord& r) { flows.push_back(r); });
        EXPECT_EQ(counts.packets, 2) << cut;
        // bytesCut is what remains of the partial record: 16 + 142 - cut, for example 157 for a
        // cut of 1.
        EXPECT_EQ(counts.bytesCut, static_cast<std::int64_t>(16 + frame.size() - cut)) << cut;
        ASSERT_EQ(flows.size(), 1u) << cut;
        EXPECT_EQ(flows[0].packets, 2) << cut;
    }
}

// Records longer than the capture's snap length (some writers keep more) count with what the
// snap length keeps; nanosecond captures read like microsecond ones.
TEST_F(PcapFlowReaderTest, ReadsEveryRecordOfClassicCaptures) {
    // Frames of 42 and 142 bytes, whose IP total lengths are 28 and 128.
    const Bytes small = ethernet(ipPacket("10.0.0.1", "10.0.0.2", 17, 1, 2, 0));
    const Bytes large = ethernet(ipPacket("10.0.0.1", "10.0.0.2", 17, 1, 2, 100));
    struct Case {
        const char* id;
        int snapLength;
        std::uint32_t precision;
    } cases[] = {{"long.records", 60, PCAP_TSTAMP_PRECISION_MICRO},
                 {"nanoseconds", 65535, PCAP_TSTAMP_PRECISION_NANO}};
    // With a snap length of 60 the 142-byte frames are still dumped whole, so records exceed the
    // header's snap length.
    for (const Case& c : cases) {
        writeCapture(path, {{0, small}, {1, large}, {2, small}, {3, large}}, c.snapLength,
                     c.precision);
        std::vector<FlowRecord> flows;
        PcapImportOptions options;
        options.localTime = false;
        const PcapImportCounts counts =
            readPcapFlows(path, options, [&](const FlowRecord& r) { flows.push_back(r); });
        EXPECT_EQ(counts.packets, 4) << c.id;
        EXPECT_EQ(counts.skipped, 0) << c.id;
        ASSERT_EQ(flows.size(), 1u) << c.id;
        EXPECT_EQ(flows[0].packets, 4) << c.id;
        // The byte count uses the IP total lengths, 28 and 128, of both kinds of packet.
        EXPECT_EQ(flows[0].bytes, 2 * 28 + 2 * 128) << c.id;
        // Timestamps 0 and 3 must come out as whole seconds under either precision.
        EXPECT_EQ(flows[0].endTime - flows[0].startTime, 3) << c.id;
    }
}

TEST(PacketDecoder, FindsIpv4BehindEveryKnownLinkLayer) {
    const Bytes ip = ipPacket("10.1.2.3", "10.4.5.6", 17, 1234, 53, 4);
    // Prepends a link-layer header to the same IPv4 packet.
    auto with = [&](Bytes prefix) {
        prefix.insert(prefix.end(), ip.begin(), ip.end());
        return prefix;
    };
    // Each case wraps the same 32-byte UDP packet (20 + 8 + 4) in another link layer.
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
    const Bytes otherFamily = with({7, 0, 0, 0});
    // An unknown loopback family yields no packet, and so does an Ethernet frame of only 10 bytes,
    // shorter than its 14-byte header.
    EXPECT_FALSE(decodePacket(DLT_NULL, otherFamily.data(), otherFamily.size()));
    EXPECT_FALSE(decodePacket(DLT_EN10MB, ip.data(), 10));

    // IPv6 on a BSD loopback (AF_INET6 24) and behind Ethernet.
    Bytes v6 = ipv6Packet(1, 2, 1234, 53, 4);
    Bytes loop = {24, 0, 0, 0};
    loop.insert(loop.end(), v6.begin(), v6.end());
    for (const auto& [linkType, frame] :
         {std::pair{DLT_NULL, loop}, {DLT_EN10MB, ethernet(v6, 0x86dd)}}) {
        const auto p = decodePacket(linkType, frame.data(), frame.size());
        ASSERT_TRUE(p) << linkType;
        EXPECT_TRUE(p->ipv6);
        EXPECT_EQ(p->source6, ipv6Address(1));
        EXPECT_EQ(p->destination6, ipv6Address(2));
        EXPECT_EQ(p->protocol, 17);
        EXPECT_EQ(p->destinationPort, 53);
        // 40 + 8 + 4 = 52 bytes of IPv6 packet.
        EXPECT_EQ(p->ipBytes, 52);
    }
}

TEST(PacketDecoder, LaterFragmentsHaveNoPorts) {
    Bytes ip = ipPacket("10.1.2.3", "10.4.5.6", 17, 1234, 53, 40);
    // A nonzero offset with no more-fragments flag makes this a last fragment. Its bytes 20..23
    // hold the ports written by ipPacket, but they must not be read as ports.
    put16(ip, 6, 185);  // fragment offset 185 * 8
    const auto p = decodePacket(DLT_RAW, ip.data(), ip.size());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->sourcePort, 0);
    EXPECT_EQ(p->destinationPort, 0);
}

// A fragmented datagram counts in its own flow, with its ports, however its
// fragments arrive: a 3-fragment syslog datagram of 4028 bytes, an IPv6 pair
// whose later fragment comes first, and a later fragment that never finds its first.
TEST_F(PcapFlowReaderTest, FragmentsJoinTheFlowOfTheirDatagram) {
    const std::int64_t t0 = *parseStamp("20260105090000");
    // 20 + 8 + 1472 = 1500 bytes; the 1480 bytes after its IP header give the next fragment offset
    // 185 (185 * 8 = 1480).
    const Bytes first = ipv4Fragment(ipPacket("10.0.0.5", "10.0.0.9", 17, 514, 514, 1472), 7, 0,
                                     true);  // 1500
    // Later fragments get ports 0 from ipPacket; the expected flow still shows 514, so ports must
    // come from the first fragment.
    const Bytes second = ipv4Fragment(ipPacket("10.0.0.5", "10.0.0.9", 17, 0, 0, 1472), 7, 185,
                                      true);  // 1500
    // Offset 370 = 2 * 185 and last, 1028 bytes: the flow totals 1500 + 1500 + 1028 = 4028.
    const Bytes third = ipv4Fragment(ipPacket("10.0.0.5", "10.0.0.9", 17, 0, 0, 1000), 7, 370,
                                     false);  // 1028
    // Identification 8 matches no first fragment, so it ends up in a flow of its own with port 0
    // and no service.
    const Bytes lone = ipv4Fragment(ipPacket("10.0.0.6", "10.0.0.9", 17, 0, 0, 92), 8, 185,
                                    false);  // 120
    writeCapture(
        path,
        {
            {t0, ethernet(first)},
            {t0, ethernet(second)},
            {t0 + 1, ethernet(third)},
            {t0 + 2, ethernet(ipv6Packet(7, 9, 0, 0, 600, Ipv6Fragment{150, false, 3}), 0x86dd)},
            {t0 + 2,
             ethernet(ipv6Packet(7, 9, 40000, 123, 1192, Ipv6Fragment{0, true, 3}), 0x86dd)},
            {t0 + 3, ethernet(lone)},
        });
    PcapImportOptions options;
    options.adapter = "lan0";
    options.localTime = false;
    std::vector<FlowRecord> flows;
    readPcapFlows(path, options, [&](const FlowRecord& r) { flows.push_back(r); });
    std::sort(flows.begin(), flows.end(),
              [](const FlowRecord& a, const FlowRecord& b) { return a.startTime < b.startTime; });
    FlowRecord v6 = expected("20260105090002", "20260105090002", "0.0.0.0", "0.0.0.0", 17, 123,
                             "ntp", 2, (40 + 8 + 600) + (40 + 8 + 8 + 1192));
    v6.ipv6 = true;
    v6.sourceAddress6 = ipv6Address(7);
    v6.destinationAddress6 = ipv6Address(9);
    EXPECT_THAT(flows,
                ::testing::ElementsAre(expected("20260105090000", "20260105090001", "10.0.0.5",
                                                "10.0.0.9", 17, 514, "syslog", 3, 4028),
                                       v6,
                                       expected("20260105090003", "20260105090003", "10.0.0.6",
                                                "10.0.0.9", 17, 0, "", 1, 120)));
}

}  // namespace
}  // namespace flowstore
