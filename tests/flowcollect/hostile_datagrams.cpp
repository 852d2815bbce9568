/*
 * Builds the hostile end-to-end cases and the ordinary IPFIX datagram that follows each one. Each
 * case is a named list of datagrams stamped with the caller's export time, so their flow times sit
 * a few seconds before the collector's clock. The file-local helpers write v9 templates and
 * records and IPFIX options templates and records. hostileCases() composes those helpers with the
 * ipfix(), v9() and flowRecord() builders from export_datagrams.h.
 */
#include "tests/flowcollect/hostile_datagrams.h"

namespace flowcollect::testing {
namespace {

using enum InformationElement;

constexpr std::uint64_t k2To52 = std::uint64_t{1} << 52;
constexpr std::uint64_t k2To53 = std::uint64_t{1} << 53;

// v9 template 256: one direction of a conversation, stamped on the uptime clock.
Bytes v9Template() {
    // Set id 0 is the v9 template flowset. Each record is 37 bytes: 4+4+2+2+1+4+8+4+4+4.
    return set(0, templateRecord(256, {{sourceIPv4Address, 4},
                                       {destinationIPv4Address, 4},
                                       {sourceTransportPort, 2},
                                       {destinationTransportPort, 2},
                                       {protocolIdentifier, 1},
                                       {packetDeltaCount, 4},
                                       {octetDeltaCount, 8},
                                       {flowStartSysUpTime, 4},
                                       {flowEndSysUpTime, 4},
                                       {ingressInterface, 4}}));
}

// A v9 record of v9Template(): 10.0.0.1:40000 > 10.0.0.2:443, 5 s to 1 s before the export
// of an exporter up an hour.
Bytes v9Record(std::uint64_t bytes, std::uint32_t interfaceIndex = 3) {
    // The uptime stamps 3595000 and 3599000 land 5 s and 1 s before the export only when the
    // header's uptime is 3600000, as v9At() writes it.
    return Writer{}
        .u32(0x0a000001)
        .u32(0x0a000002)
        .u16(40000)
        .u16(443)
        .u8(6)
        .u32(1)
        .u64(bytes)
        .u32(3600000 - 5000)
        .u32(3600000 - 1000)
        .u32(interfaceIndex)
        .b;
}

// Puts all `count` records in one data set. With eachOwn, record i names interface firstInterface
// + i, so 1000 records from 1000 give interfaces 1000..1999. Otherwise every record shares
// firstInterface.
Bytes v9Records(int count, std::uint64_t bytes, std::uint32_t firstInterface, bool eachOwn) {
    Writer w;
    for (int i = 0; i < count; ++i)
        w.bytes(v9Record(
            bytes, eachOwn ? firstInterface + static_cast<std::uint32_t>(i) : firstInterface));
    return set(256, w.b);
}

// An IPFIX options template (300) and record announcing a sampling rate and a boot time.
Bytes optionsTemplate() {
    // Set id 3 is an IPFIX options template set. The header gives template 300 with 4 fields, 1 of
    // them scope. Then come (element, length) pairs: domain 4, interval 4, space 4, boot time 8.
    return set(3, Writer{}
                      .u16(300)
                      .u16(4)
                      .u16(1)
                      .u16(149)  // observationDomainId, the scope
                      .u16(4)
                      .u16(static_cast<int>(samplingPacketInterval))
                      .u16(4)
                      .u16(static_cast<int>(samplingPacketSpace))
                      .u16(4)
                      .u16(static_cast<int>(systemInitTimeMilliseconds))
                      .u16(8)
                      .b);
}

Bytes options(std::uint32_t interval, std::uint32_t space, std::uint64_t bootMs) {
    // The 20 bytes are 4+4+4+8, matching optionsTemplate(). The leading 1 is the scope value,
    // observation domain 1, which is ipfixAt()'s default domain.
    return set(300, Writer{}.u32(1).u32(interval).u32(space).u64(bootMs).b);
}

}  // namespace

Bytes ordinaryDatagram(std::uint32_t exportSeconds, int port) {
    // One flow of 4 packets and 400 bytes to `port`, from 5 s to 1 s before exportSeconds, under a
    // template sent in the same message.
    const std::uint64_t ms = std::uint64_t{exportSeconds} * 1000;
    return ipfix({set(2, templateRecord(256, flowFields())),
                  set(256, flowRecord(0x0a000001, 0x0a000002, 40000, port, 6, 4, 400, 3, ms - 5000,
                                      ms - 1000))},
                 1, 0, exportSeconds);
}

std::vector<HostileCase> hostileCases(std::uint32_t exportSeconds) {
    const std::uint64_t nowMs = std::uint64_t{exportSeconds} * 1000;
    // The lambdas pin sequence 0 and the given export time. ipfixAt() also defaults to domain 1,
    // and v9At() gives an uptime of one hour, which v9Record() stamps depend on.
    auto ipfixAt = [&](const std::vector<Bytes>& sets, std::uint32_t domain = 1) {
        return ipfix(sets, domain, 0, exportSeconds);
    };
    auto v9At = [&](const std::vector<Bytes>& sets) {
        return v9(sets, 0, 0, 3600000, exportSeconds);
    };
    const Bytes ipfixTemplate = set(2, templateRecord(256, flowFields()));
    auto ipfixFlow = [&](std::uint64_t packets, std::uint64_t bytes, std::uint64_t firstMs,
                         std::uint64_t lastMs) {
        return set(256, flowRecord(0x0a000001, 0x0a000002, 40000, 443, 6, packets, bytes, 3,
                                   firstMs, lastMs));
    };
    std::vector<HostileCase> cases;

    // Counts: a conversation's records of 2^53 bytes are refused; of 2^52 each, stored as
    // flows that each stay within one flow's counts.
    cases.push_back(
        {"v9.records.2^53", {v9At({v9Template(), v9Records(1025, k2To53, 3, false)})}, 0, 0, 1025});
    cases.push_back(
        {"v9.records.2^52", {v9At({v9Template(), v9Records(1025, k2To52, 3, false)})}, 1025});
    // Interval 1 and space 2^30 − 1 give a sampling scale of (1 + 2^30 − 1) / 1 = 2^30. The flow's
    // 2^22 + 1 bytes then scale to 2^52 + 2^30.
    cases.push_back({"sampling.2^30",
                     {ipfixAt({ipfixTemplate, optionsTemplate(), options(1, (1 << 30) - 1, 0),
                               ipfixFlow(1, (1 << 22) + 1, nowMs - 5000, nowMs - 1000)})},
                     0,
                     0,
                     1});

    // Times far from the collector's clock.
    cases.push_back({"ipfix.start.2^63",
                     {ipfixAt({ipfixTemplate, ipfixFlow(1, 64, std::uint64_t{1} << 63, nowMs)})},
                     0,
                     0,
                     0,
                     1});
    // Both stamps are 2^63 − 1 ms, the largest value a signed 64-bit count holds.
    cases.push_back({"ipfix.start.2^63-1",
                     {ipfixAt({ipfixTemplate, ipfixFlow(1, 64, (std::uint64_t{1} << 63) - 1,
                                                        (std::uint64_t{1} << 63) - 1)})},
                     0,
                     0,
                     0,
                     1});
    // The export time is 10 × 86400 = 864000 s ahead of the clock.
    cases.push_back(
        {"v5.export.ahead", {v5(30, 30, 0, 0, 0, exportSeconds + 10 * 86400)}, 0, 0, 0, 30});
    // An exporter up 86 days: its uptime stamps wrapped; they stand for a few seconds ago.
    {
        // 86 days is 7430400000 ms, past 2^32 = 4294967296. After masking, the start stamp (uptime
        // − 10000) becomes 7430390000 − 4294967296 = 3135422704. The boot time in the options
        // record lets the stamps be placed on the wall clock.
        const std::uint64_t boot = nowMs - 86ull * 86400000;
        const std::uint64_t uptime = 86ull * 86400000;
        const Bytes tmpl = set(2, templateRecord(257, {{sourceIPv4Address, 4},
                                                       {destinationIPv4Address, 4},
                                                       {octetDeltaCount, 4},
                                                       {flowStartSysUpTime, 4},
                                                       {flowEndSysUpTime, 4}}));
        cases.push_back({"ipfix.uptime.wrapped",
                         {ipfixAt({tmpl, optionsTemplate(), options(1, 0, boot),
                                   set(257, Writer{}
                                                .u32(0x0a000001)
                                                .u32(0x0a000002)
                                                .u32(100)
                                                .u32((uptime - 10000) & 0xffffffff)
                                                .u32((uptime - 9000) & 0xffffffff)
                                                .b)})},
                         1});
    }

    // State: adapters, templates and domains a sender makes up.
    {
        // 8 datagrams of 1000 records each, with interfaces d × 1000 + i, give 8000 distinct
        // interface indexes, 0..7999.
        HostileCase c{"v9.interfaces.flood", {}, 1025};
        for (int d = 0; d < 8; ++d)
            c.datagrams.push_back(v9At(
                {v9Template(), v9Records(1000, 100, 1000u * static_cast<std::uint32_t>(d), true)}));
        cases.push_back(c);
    }
    {
        Writer wide;
        // 16000 fields of 4 bytes plus the 4-byte record header make 64004 bytes. The set adds 4
        // and the message 16, for 64024, which still fits one UDP datagram.
        wide.u16(256).u16(16000);
        for (int i = 0; i < 16000; ++i)
            wide.u16(static_cast<int>(octetDeltaCount)).u16(4);
        HostileCase c{"templates.wide", {}, 0, 3};
        for (int i = 0; i < 3; ++i)
            c.datagrams.push_back(ipfixAt({set(2, wide.b)}));
        cases.push_back(c);
    }
    {
        Writer many;
        // Template ids run 256..8255, each with one 8-byte record, so the set is 64000 bytes plus
        // its 4-byte header.
        for (int i = 0; i < 8000; ++i)
            many.bytes(templateRecord(256 + i, {{octetDeltaCount, 4}}));
        HostileCase c{"templates.many", {}, 0, 3};
        for (int i = 0; i < 3; ++i)
            c.datagrams.push_back(ipfixAt({set(2, many.b)}));
        cases.push_back(c);
    }
    {
        HostileCase c{"domains.flood", {}};
        // Each message is a bare 16-byte header with no sets, from a new domain 0..4999.
        for (std::uint32_t domain = 0; domain < 5000; ++domain)
            c.datagrams.push_back(ipfixAt({}, domain));
        cases.push_back(c);
    }
    // A refused datagram's template is not kept: the data after it has no template.
    {
        // Set id 5 lies in the reserved range below 256, alongside a valid template. The second
        // message's flow refers to template 256.
        HostileCase c{"refused.template",
                      {ipfixAt({ipfixTemplate, set(5, Bytes(4, 0))}),
                       ipfixAt({ipfixFlow(1, 64, nowMs - 5000, nowMs - 1000)})},
                      0,
                      1};
        // unknownTemplateSets is named and set after the aggregate initializer because it comes
        // after the positional fields filled above.
        c.unknownTemplateSets = 1;
        cases.push_back(c);
    }
    return cases;
}

}  // namespace flowcollect::testing
