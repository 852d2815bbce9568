#include "suite/collector/netflow_decoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace flowcollect {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Big-endian writing of datagrams.
struct Writer {
    Bytes b;
    Writer& u8(std::uint64_t v) { return put(v, 1); }
    Writer& u16(std::uint64_t v) { return put(v, 2); }
    Writer& u32(std::uint64_t v) { return put(v, 4); }
    Writer& u64(std::uint64_t v) { return put(v, 8); }
    Writer& put(std::uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i)
            b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    Writer& bytes(const Bytes& more) {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
};

constexpr std::uint32_t kExportSeconds = 1796040000;

// A set: id, length, contents.
Bytes set(int id, const Bytes& contents) {
    return Writer{}.u16(id).u16(4 + contents.size()).bytes(contents).b;
}

// An IPFIX message of the given sets, observation domain 1.
Bytes ipfix(const std::vector<Bytes>& sets, std::uint32_t domain = 1) {
    Bytes body;
    for (const Bytes& s : sets)
        body.insert(body.end(), s.begin(), s.end());
    return Writer{}
        .u16(10)
        .u16(16 + body.size())
        .u32(kExportSeconds)
        .u32(1)
        .u32(domain)
        .bytes(body)
        .b;
}

// A template record of (field id, length) pairs.
Bytes templateRecord(int id, const std::vector<std::pair<int, int>>& fields) {
    Writer w;
    w.u16(id).u16(fields.size());
    for (const auto& [field, length] : fields)
        w.u16(field).u16(length);
    return w.b;
}

const std::vector<std::pair<int, int>> kFlowFields = {{8, 4}, {12, 4}, {7, 2},   {11, 2},  {4, 1},
                                                      {2, 4}, {1, 8},  {152, 8}, {153, 8}, {10, 2}};

Bytes flowRecord(std::uint32_t src, std::uint32_t dst, int sport, int dport, int protocol,
                 std::uint64_t packets, std::uint64_t bytes) {
    return Writer{}
        .u32(src)
        .u32(dst)
        .u16(sport)
        .u16(dport)
        .u8(protocol)
        .u32(packets)
        .u64(bytes)
        .u64(std::uint64_t{kExportSeconds} * 1000 - 5000)
        .u64(std::uint64_t{kExportSeconds} * 1000 - 1000)
        .u16(3)
        .b;
}

Bytes v5(int count, int records, int sampling = 0) {
    Writer w;
    w.u16(5).u16(count).u32(100000).u32(kExportSeconds).u32(0).u32(1).u8(0).u8(0).u16(sampling);
    for (int i = 0; i < records; ++i) {
        w.u32(0x0a000001).u32(0x0a000002).u32(0).u16(2).u16(3).u32(10).u32(1000);
        w.u32(95000).u32(99000).u16(40000).u16(80).u8(0).u8(0x1b).u8(6).u8(0);
        w.u16(0).u16(0).u8(24).u8(24).u16(0);
    }
    return w.b;
}

DecodeResult decode(NetflowDecoder& d, const Bytes& datagram) {
    return d.decode("192.0.2.1", datagram.data(), datagram.size());
}

TEST(NetflowDecoder, ReadsNetflowV5WithItsSamplingRate) {
    NetflowDecoder d;
    const DecodeResult r = decode(d, v5(2, 2, 0x4000 | 10));
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.flows.size(), 2u);
    const auto& f = r.flows[0];
    EXPECT_EQ(f.inputInterface, 2u);
    EXPECT_EQ(f.summary.endpoints.source, 0x0a000001u);
    EXPECT_EQ(f.summary.endpoints.destinationPort, 80);
    EXPECT_EQ(f.summary.endpoints.protocol, 6);
    EXPECT_EQ(f.summary.packets, 100);
    EXPECT_EQ(f.summary.bytes, 10000);
    EXPECT_EQ(f.summary.firstMs, std::int64_t{kExportSeconds} * 1000 - 5000);
    EXPECT_EQ(f.summary.lastMs, std::int64_t{kExportSeconds} * 1000 - 1000);
}

TEST(NetflowDecoder, KeepsIpfixTemplatesPerExporterAndDomain) {
    NetflowDecoder d;
    const Bytes data = set(256, flowRecord(0x0a000001, 0x0a000002, 40000, 443, 6, 5, 700));
    // Data before its template is dropped and counted.
    DecodeResult r = decode(d, ipfix({data}));
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.unknownTemplateSets, 1);
    EXPECT_TRUE(r.flows.empty());
    // Template and data in one message.
    r = decode(d, ipfix({set(2, templateRecord(256, kFlowFields)), data}));
    ASSERT_EQ(r.flows.size(), 1u);
    EXPECT_EQ(r.flows[0].summary.bytes, 700);
    EXPECT_EQ(r.flows[0].summary.firstMs, std::int64_t{kExportSeconds} * 1000 - 5000);
    EXPECT_EQ(r.flows[0].inputInterface, 3u);
    // Another domain or exporter has not seen the template.
    EXPECT_EQ(decode(d, ipfix({data}, 2)).unknownTemplateSets, 1);
    EXPECT_EQ(d.decode("192.0.2.2", ipfix({data}).data(), ipfix({data}).size()).unknownTemplateSets,
              1);
    // A refreshed template changes the layout; a withdrawn one is gone.
    r = decode(d, ipfix({set(2, templateRecord(256, {{8, 4}, {12, 4}, {4, 1}, {2, 2}, {1, 2}})),
                         set(256, Writer{}.u32(1).u32(2).u8(17).u16(3).u16(300).b)}));
    ASSERT_EQ(r.flows.size(), 1u);
    EXPECT_EQ(r.flows[0].summary.packets, 3);
    EXPECT_EQ(r.flows[0].summary.bytes, 300);
    r = decode(d, ipfix({set(2, Writer{}.u16(256).u16(0).b), data}));
    EXPECT_EQ(r.unknownTemplateSets, 1);
}

TEST(NetflowDecoder, AppliesTheSamplingOfOptionsRecordsAndSkipsThem) {
    NetflowDecoder d;
    // Options template 300: scope observation domain (149), samplingPacketInterval 305 and space
    // 306.
    const Bytes options =
        Writer{}.u16(300).u16(3).u16(1).u16(149).u16(4).u16(305).u16(4).u16(306).u16(4).b;
    const DecodeResult r =
        decode(d, ipfix({set(2, templateRecord(256, kFlowFields)), set(3, options),
                         set(300, Writer{}.u32(1).u32(1).u32(99).b),
                         set(256, flowRecord(1, 2, 3, 4, 17, 2, 50))}));
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.flows.size(), 1u);
    EXPECT_EQ(r.flows[0].summary.packets, 200);
    EXPECT_EQ(r.flows[0].summary.bytes, 5000);
}

TEST(NetflowDecoder, ReadsVariableLengthFieldsAndSkipsEnterpriseOnes) {
    NetflowDecoder d;
    const Bytes tmpl = Writer{}
                           .u16(256)
                           .u16(5)
                           .u16(8)
                           .u16(4)
                           .u16(0x8000 | 7)
                           .u16(2)
                           .u32(9)  // enterprise field, not a port
                           .u16(82)
                           .u16(65535)  // interfaceName, variable
                           .u16(12)
                           .u16(4)
                           .u16(1)
                           .u16(4)
                           .b;
    const DecodeResult r = decode(
        d,
        ipfix({set(2, tmpl),
               set(256, Writer{}.u32(1).u16(99).u8(3).u8('e').u8('t').u8('h').u32(2).u32(60).b)}));
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.flows.size(), 1u);
    EXPECT_EQ(r.flows[0].summary.endpoints.sourcePort, 0);
    EXPECT_EQ(r.flows[0].summary.endpoints.destination, 2u);
    EXPECT_EQ(r.flows[0].summary.bytes, 60);
}

// Every way a datagram can lie about itself is refused whole, with a reason.
TEST(NetflowDecoder, RefusesDatagramsThatDoNotAddUp) {
    const Bytes tmpl = set(2, templateRecord(256, kFlowFields));
    Bytes longer = ipfix({tmpl});
    longer[3] += 8;  // message length past the datagram
    Bytes shortV5 = v5(1, 1);
    shortV5.resize(10);
    Bytes setPast = ipfix({tmpl});
    setPast[16 + 3] += 40;
    struct Case {
        const char* id;
        Bytes datagram;
        std::string error;
    } cases[] = {
        {"empty", {}, "a datagram of 0 bytes has no header"},
        {"version", Writer{}.u16(7).u16(0).u32(0).b, "version 7 is not NetFlow v5, v9 or IPFIX"},
        {"v5.header", shortV5, "a NetFlow v5 header needs 24 bytes, the datagram has 10"},
        {"v5.count.past", v5(2, 1),
         "NetFlow v5 header announces 2 records in a datagram of 72 bytes"},
        {"v5.count.huge", v5(65535, 1),
         "NetFlow v5 header announces 65535 records in a datagram of 72 bytes"},
        {"v9.header", Writer{}.u16(9).u16(1).u32(0).u32(0).b,
         "a NetFlow v9 header needs 20 bytes, the datagram has 12"},
        {"ipfix.header", Writer{}.u16(10).u16(16).u32(0).u32(0).b,
         "an IPFIX header needs 16 bytes, the datagram has 12"},
        {"ipfix.length", longer, "IPFIX message length 72 does not fit a datagram of 64 bytes"},
        {"set.past", setPast, "set 2 of length 88 at byte 16 does not fit the datagram"},
        {"set.short", ipfix({Writer{}.u16(256).u16(2).b}),
         "set 256 of length 2 at byte 16 does not fit the datagram"},
        {"field.zero", ipfix({set(2, templateRecord(256, {{8, 4}, {12, 0}}))}),
         "template 256 has a field of length 0"},
        {"template.past", ipfix({set(2, Writer{}.u16(256).u16(9).u16(8).u16(4).b)}),
         "template 256 runs past its set"},
        {"record.past",
         ipfix({set(2, templateRecord(256, {{8, 4}, {82, 65535}})),
                set(256, Writer{}.u32(1).u8(200).u32(0).b)}),
         "a record of set 256 runs past its set"},
        {"counter.huge", ipfix({tmpl, set(256, flowRecord(1, 2, 3, 4, 6, 1, 0xffffffffffffffffu))}),
         "a counter of 18446744073709551615 is past any real flow"},
        {"set.reserved", ipfix({set(5, Bytes(4, 0))}), "set id 5 is reserved"},
    };
    for (const Case& c : cases) {
        NetflowDecoder d;
        const DecodeResult r = decode(d, c.datagram);
        EXPECT_EQ(r.error, c.error) << c.id;
        EXPECT_TRUE(r.flows.empty()) << c.id;
    }
}

// The fuzz target's corpus: every file decodes without a crash or a sanitizer
// report, through one decoder, as the fuzzer would feed them.
TEST(NetflowDecoder, ReplaysTheFuzzCorpus) {
    NetflowDecoder d;
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(NETFLOW_CORPUS_DIR)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes data{std::istreambuf_iterator<char>(in), {}};
        d.decode("192.0.2.1", data.data(), data.size());
        ++files;
    }
    EXPECT_GE(files, 3u);
}

}  // namespace
}  // namespace flowcollect
