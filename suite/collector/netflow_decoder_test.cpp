#include "suite/collector/netflow_decoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/flowcollect/export_datagrams.h"

namespace flowcollect {
namespace {

using namespace flowcollect::testing;
using enum InformationElement;

constexpr std::int64_t kDayMs = 86400000;

DecodeResult decode(NetflowDecoder& d, const Bytes& datagram, const char* exporter = "192.0.2.1",
                    std::int64_t nowMs = kExportMs) {
    return d.decode(exporter, datagram.data(), datagram.size(), nowMs);
}

const Bytes kTemplate = set(2, templateRecord(256, flowFields()));

Bytes flowData(std::uint64_t packets = 5, std::uint64_t bytes = 700) {
    return set(256, flowRecord(0x0a000001, 0x0a000002, 40000, 443, 6, packets, bytes));
}

// An options template (300) whose records announce a sampling rate (1 in interval + space
// packets) and the exporter's boot time.
Bytes optionsTemplate() {
    return set(3, Writer{}
                      .u16(300)
                      .u16(4)
                      .u16(1)
                      .u16(149)  // observationDomainId, the scope
                      .u16(4)
                      .u16(element(samplingPacketInterval))
                      .u16(4)
                      .u16(element(samplingPacketSpace))
                      .u16(4)
                      .u16(element(systemInitTimeMilliseconds))
                      .u16(8)
                      .b);
}

Bytes optionsData(std::uint32_t interval, std::uint32_t space, std::uint64_t bootMs) {
    return set(300, Writer{}.u32(1).u32(interval).u32(space).u64(bootMs).b);
}

// Template 257: addresses, bytes, and start and end on the exporter's uptime clock.
Bytes uptimeTemplate() {
    return set(2, templateRecord(257, {{sourceIPv4Address, 4},
                                       {destinationIPv4Address, 4},
                                       {octetDeltaCount, 4},
                                       {flowStartSysUpTime, 4},
                                       {flowEndSysUpTime, 4}}));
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
    EXPECT_EQ(f.summary.firstMs, kExportMs - 5000);
    EXPECT_EQ(f.summary.lastMs, kExportMs - 1000);
}

TEST(NetflowDecoder, KeepsIpfixTemplatesPerExporterAndDomain) {
    NetflowDecoder d;
    const Bytes data = flowData();
    // Data before its template is dropped and counted.
    DecodeResult r = decode(d, ipfix({data}));
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.unknownTemplateSets, 1);
    EXPECT_TRUE(r.flows.empty());
    // Template and data in one message.
    r = decode(d, ipfix({kTemplate, data}));
    ASSERT_EQ(r.flows.size(), 1u);
    EXPECT_EQ(r.flows[0].summary.bytes, 700);
    EXPECT_EQ(r.flows[0].summary.firstMs, kExportMs - 5000);
    EXPECT_EQ(r.flows[0].inputInterface, 3u);
    // Another domain or exporter has not seen the template.
    EXPECT_EQ(decode(d, ipfix({data}, 2)).unknownTemplateSets, 1);
    EXPECT_EQ(decode(d, ipfix({data}), "192.0.2.2").unknownTemplateSets, 1);
    // A refreshed template changes the layout; a withdrawn one is gone.
    r = decode(d, ipfix({set(2, templateRecord(256, {{sourceIPv4Address, 4},
                                                     {destinationIPv4Address, 4},
                                                     {protocolIdentifier, 1},
                                                     {packetDeltaCount, 2},
                                                     {octetDeltaCount, 2}})),
                         set(256, Writer{}.u32(1).u32(2).u8(17).u16(3).u16(300).b)}));
    ASSERT_EQ(r.flows.size(), 1u);
    EXPECT_EQ(r.flows[0].summary.packets, 3);
    EXPECT_EQ(r.flows[0].summary.bytes, 300);
    r = decode(d, ipfix({set(2, Writer{}.u16(256).u16(0).b), data}));
    EXPECT_EQ(r.unknownTemplateSets, 1);
}

TEST(NetflowDecoder, AppliesTheSamplingOfOptionsRecordsAndSkipsThem) {
    NetflowDecoder d;
    const DecodeResult r =
        decode(d, ipfix({kTemplate, optionsTemplate(), optionsData(1, 99, 0), flowData(2, 50)}));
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
                           .u16(element(sourceIPv4Address))
                           .u16(4)
                           .u16(0x8000 | element(sourceTransportPort))
                           .u16(2)
                           .u32(9)  // enterprise field, not a port
                           .u16(82)
                           .u16(65535)  // interfaceName, variable
                           .u16(element(destinationIPv4Address))
                           .u16(4)
                           .u16(element(octetDeltaCount))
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

// An IPFIX exporter's uptime stamps count from the boot time it announced; the 32-bit uptime
// wraps after 49 days, so a stamp stands for the time nearest the export.
TEST(NetflowDecoder, MakesIpfixUptimeStampsTimesNearTheExport) {
    NetflowDecoder d;
    const Bytes tmpl = uptimeTemplate();
    const std::int64_t bootMs = kExportMs - 60 * kDayMs;  // up 60 days: the uptime wrapped
    const std::uint64_t uptimeAtExport = static_cast<std::uint64_t>(60 * kDayMs);
    const DecodeResult r = decode(d, ipfix({tmpl, optionsTemplate(), optionsData(1, 0, bootMs),
                                            set(257, Writer{}
                                                         .u32(1)
                                                         .u32(2)
                                                         .u32(100)
                                                         .u32((uptimeAtExport - 5000) & 0xffffffff)
                                                         .u32((uptimeAtExport - 1000) & 0xffffffff)
                                                         .b)}));
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.flows.size(), 1u);
    EXPECT_EQ(r.flows[0].summary.firstMs, kExportMs - 5000);
    EXPECT_EQ(r.flows[0].summary.lastMs, kExportMs - 1000);
}

// Every way a datagram can lie about itself is refused whole, with a reason.
TEST(NetflowDecoder, RefusesDatagramsThatDoNotAddUp) {
    Bytes longer = ipfix({kTemplate});
    longer[3] += 8;  // message length past the datagram
    Bytes shortV5 = v5(1, 1);
    shortV5.resize(10);
    Bytes setPast = ipfix({kTemplate});
    setPast[16 + 3] += 40;
    Bytes wide;
    for (int i = 0; i < 513; ++i)
        wide.insert(wide.end(), {0, 1, 0, 4});
    Bytes manyTemplates;
    for (int i = 0; i < 513; ++i) {
        const Bytes t = templateRecord(256 + i, {{octetDeltaCount, 4}});
        manyTemplates.insert(manyTemplates.end(), t.begin(), t.end());
    }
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
        {"field.zero",
         ipfix({set(2, templateRecord(256, {{sourceIPv4Address, 4}, {octetDeltaCount, 0}}))}),
         "template 256 has a field of length 0"},
        {"template.past", ipfix({set(2, Writer{}.u16(256).u16(9).u16(8).u16(4).b)}),
         "template 256 runs past its set"},
        {"template.wide", ipfix({set(2, Writer{}.u16(256).u16(513).bytes(wide).b)}),
         "template 256 has 513 fields; at most 512 are kept"},
        {"templates.many", ipfix({set(2, manyTemplates)}),
         "more than 512 templates in one datagram; a domain keeps no more"},
        {"record.past",
         ipfix({set(2, Writer{}.u16(256).u16(2).u16(8).u16(4).u16(82).u16(65535).b),
                set(256, Writer{}.u32(1).u8(200).u32(0).b)}),
         "a record of set 256 runs past its set"},
        {"set.reserved", ipfix({set(5, Bytes(4, 0))}), "set id 5 is reserved"},
    };
    for (const Case& c : cases) {
        NetflowDecoder d;
        const DecodeResult r = decode(d, c.datagram);
        EXPECT_EQ(r.error, c.error) << c.id;
        EXPECT_TRUE(r.flows.empty()) << c.id;
        EXPECT_EQ(d.domainCount(), 0u) << c.id;
    }
}

// Nothing of a refused datagram is kept: not its templates, options, boot time or sequence.
// Each row sends a datagram that carries state and then breaks, then an ordinary one that
// would show that state.
TEST(NetflowDecoder, KeepsNothingOfARefusedDatagram) {
    const Bytes reserved = set(5, Bytes(4, 0));
    struct Case {
        const char* id;
        Bytes kept;     // sent first and taken, when not empty
        Bytes refused;  // carries state, then breaks
        Bytes next;
        std::int64_t bytes;  // of the next datagram's flow, -1 for none
        std::int64_t missingRecords;
    } cases[] = {
        {"template", {}, ipfix({kTemplate, reserved}), ipfix({flowData()}), -1, 0},
        {"withdrawal", ipfix({kTemplate}), ipfix({set(2, Writer{}.u16(256).u16(0).b), reserved}),
         ipfix({flowData()}), 700, 0},
        {"sampling", ipfix({kTemplate, optionsTemplate()}), ipfix({optionsData(1, 9, 0), reserved}),
         ipfix({flowData()}), 700, 0},
        {"sequence", ipfix({kTemplate}, 1, 0), ipfix({flowData(), reserved}, 1, 0),
         ipfix({flowData()}, 1, 0), 700, 0},
    };
    for (const Case& c : cases) {
        NetflowDecoder d;
        if (!c.kept.empty()) {
            ASSERT_EQ(decode(d, c.kept).error, "") << c.id;
        }
        EXPECT_EQ(decode(d, c.refused).error, "set id 5 is reserved") << c.id;
        const DecodeResult r = decode(d, c.next);
        ASSERT_EQ(r.error, "") << c.id;
        if (c.bytes < 0) {
            EXPECT_EQ(r.unknownTemplateSets, 1) << c.id;
        } else {
            ASSERT_EQ(r.flows.size(), 1u) << c.id;
            EXPECT_EQ(r.flows[0].summary.bytes, c.bytes) << c.id;
        }
        EXPECT_EQ(r.missingRecords, c.missingRecords) << c.id;
    }
}

// Counts and times are checked as an import checks a file: a record past what one flow can
// carry after sampling, or outside the window around the collector's clock, is refused and
// counted; the datagram's other records are kept.
TEST(NetflowDecoder, RefusesRecordsWithImpossibleCountsOrTimes) {
    const std::uint64_t ahead = kExportMs + kDayMs + 1000;
    const Bytes boot = optionsData(1, 0, kExportMs - 3600000);  // booted an hour ago
    struct Case {
        const char* id;
        std::vector<Bytes> sets;
        std::int64_t refusedCounts, refusedTimes;
        std::string refusal;
    } cases[] = {
        {"bytes.2^52", {flowData(1, std::uint64_t{1} << 52)}, 0, 0, ""},
        {"bytes.2^53",
         {flowData(1, std::uint64_t{1} << 53)},
         1,
         0,
         "a record of 1 packets and 9007199254740992 bytes, sampled 1 in 1, is past any real "
         "flow"},
        {"bytes.sampled",
         {optionsTemplate(), optionsData(1, (1 << 30) - 1, 0), flowData(1, (1 << 22) + 1)},
         1,
         0,
         ""},
        {"packets.2^46", {flowData(std::uint64_t{1} << 32 | 1, 64)}, 0, 0, ""},
        {"start.ahead",
         {set(256, flowRecord(1, 2, 3, 4, 17, 1, 64, 3, ahead, ahead))},
         0,
         1,
         "a record at 2026-12-01 12:00:01 UTC is more than a day ahead of this clock"},
        {"end.ahead", {set(256, flowRecord(1, 2, 3, 4, 17, 1, 64, 3, kExportMs, ahead))}, 0, 1, ""},
        {"start.2^63",
         {set(256, flowRecord(1, 2, 3, 4, 17, 1, 64, 3, std::uint64_t{1} << 63,
                              std::uint64_t{1} << 63))},
         0,
         1,
         "a record at 9223372036854775807 ms after 1970 is more than a day ahead of this clock"},
        {"start.behind",
         {set(256, flowRecord(1, 2, 3, 4, 17, 1, 64, 3, 0, 0))},
         0,
         1,
         "a record at 1970-01-01 00:00:00 UTC is more than a year behind this clock"},
        {"uptime.before.boot",
         {optionsTemplate(), boot, uptimeTemplate(),
          set(257, Writer{}.u32(1).u32(2).u32(100).u32(0xffffffff - 999).u32(1000).b)},
         0,
         1,
         "a record at 2026-11-30 10:59:59 UTC is before the exporter's boot at 2026-11-30 "
         "11:00:00 UTC"},
        {"absolute.before.boot",
         {optionsTemplate(), boot,
          set(256, flowRecord(1, 2, 3, 4, 17, 1, 64, 3, kExportMs - 7200000, kExportMs))},
         0,
         0,
         ""},
    };
    for (const Case& c : cases) {
        NetflowDecoder d;
        std::vector<Bytes> sets{kTemplate};
        sets.insert(sets.end(), c.sets.begin(), c.sets.end());
        sets.push_back(flowData());  // an ordinary record beside it
        const DecodeResult r = decode(d, ipfix(sets));
        ASSERT_EQ(r.error, "") << c.id;
        EXPECT_EQ(r.refusedCounts, c.refusedCounts) << c.id;
        EXPECT_EQ(r.refusedTimes, c.refusedTimes) << c.id;
        EXPECT_EQ(r.flows.size(), 2u - static_cast<std::size_t>(c.refusedCounts + c.refusedTimes))
            << c.id;
        if (!c.refusal.empty()) {
            EXPECT_EQ(r.refusal, c.refusal) << c.id;
        }
        for (const ExportedFlow& f : r.flows) {
            EXPECT_LE(f.summary.bytes, flowstore::kMaxFlowBytes) << c.id;
            EXPECT_LE(f.summary.packets, flowstore::kMaxFlowPackets) << c.id;
        }
    }
}

// Sequence numbers show what went missing between two datagrams of a domain: records for
// NetFlow v5 and IPFIX, datagrams for v9. A late, repeated or restarted sequence counts
// nothing.
TEST(NetflowDecoder, CountsWhatTheSequenceNumbersShowMissing) {
    struct Case {
        const char* id;
        std::vector<Bytes> datagrams;
        std::vector<std::int64_t> missing;  // per datagram
        bool datagramsMissing = false;
    } cases[] = {
        {"v5", {v5(2, 2, 0, 100), v5(2, 2, 0, 102), v5(2, 2, 0, 110)}, {0, 0, 6}},
        {"v5.engines", {v5(2, 2, 0, 100, 1), v5(2, 2, 0, 500, 2), v5(2, 2, 0, 102, 1)}, {0, 0, 0}},
        {"v5.late", {v5(2, 2, 0, 100), v5(2, 2, 0, 98), v5(2, 2, 0, 100)}, {0, 0, 0}},
        {"v9", {v9({}, 7), v9({}, 8), v9({}, 11), v9({}, 0)}, {0, 0, 2, 0}, true},
        {"ipfix",
         {ipfix({kTemplate, flowData()}, 1, 40), ipfix({flowData(), flowData()}, 1, 41),
          ipfix({flowData()}, 1, 50)},
         {0, 0, 7}},
        {"ipfix.wrap", {ipfix({kTemplate, flowData()}, 1, 0xffffffff), ipfix({}, 1, 3)}, {0, 3}},
    };
    for (const Case& c : cases) {
        NetflowDecoder d;
        for (std::size_t i = 0; i < c.datagrams.size(); ++i) {
            const DecodeResult r = decode(d, c.datagrams[i]);
            ASSERT_EQ(r.error, "") << c.id << " " << i;
            EXPECT_EQ(c.datagramsMissing ? r.missingDatagrams : r.missingRecords, c.missing[i])
                << c.id << " " << i;
        }
    }
}

// Whatever the senders do, the decoder keeps within its limits, and a flood of dead domains
// never locks out a new exporter: the ones heard from least recently make room.
TEST(NetflowDecoder, StaysWithinItsLimitsAndMakesRoomForNewExporters) {
    NetflowDecoder d({.domains = 4, .templatesPerDomain = 2, .templateUnits = 100});
    for (std::uint32_t domain = 0; domain < 100; ++domain)
        ASSERT_EQ(decode(d, ipfix({}, domain)).error, "");
    EXPECT_EQ(d.domainCount(), 4u);
    EXPECT_EQ(d.forgottenDomains(), 96);
    // A new exporter's template and data are taken.
    DecodeResult r = decode(d, ipfix({kTemplate, flowData()}), "198.51.100.7");
    ASSERT_EQ(r.flows.size(), 1u);
    // Templates: a domain keeps the ones used most recently.
    const Bytes second = set(2, templateRecord(257, flowFields()));
    const Bytes third = set(2, templateRecord(258, flowFields()));
    ASSERT_EQ(decode(d, ipfix({second}), "198.51.100.7", kExportMs + 1).error, "");
    ASSERT_EQ(decode(d, ipfix({flowData()}), "198.51.100.7", kExportMs + 2).flows.size(), 1u);
    ASSERT_EQ(decode(d, ipfix({third}), "198.51.100.7", kExportMs + 3).error, "");
    EXPECT_EQ(decode(d, ipfix({flowData()}), "198.51.100.7").flows.size(), 1u);
    EXPECT_EQ(decode(d, ipfix({set(257, flowRecord(1, 2, 3, 4, 6, 1, 1))}), "198.51.100.7")
                  .unknownTemplateSets,
              1);
    // Room for templates in all: a second exporter's templates push out the first exporter.
    EXPECT_LE(d.templateUnits(), 100u);
    ASSERT_EQ(decode(d, ipfix({kTemplate, second}), "198.51.100.8").error, "");
    EXPECT_LE(d.templateUnits(), 100u);
    EXPECT_EQ(decode(d, ipfix({flowData()}), "198.51.100.7").unknownTemplateSets, 1);
    EXPECT_EQ(decode(d, ipfix({flowData()}), "198.51.100.8").flows.size(), 1u);
    // Idle domains and their templates are forgotten.
    d.expire(kExportMs + 3600001);
    EXPECT_EQ(d.domainCount(), 0u);
    EXPECT_EQ(d.templateUnits(), 0u);
}

// The fuzz target's corpus: every file decodes without a crash or a sanitizer
// report, through one decoder, as the fuzzer would feed them.
TEST(NetflowDecoder, ReplaysTheFuzzCorpus) {
    NetflowDecoder d;
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(NETFLOW_CORPUS_DIR)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes data{std::istreambuf_iterator<char>(in), {}};
        decode(d, data);
        ++files;
    }
    EXPECT_GE(files, 3u);
}

}  // namespace
}  // namespace flowcollect
