// Builds export datagrams for the tests: NetFlow v5, NetFlow v9 and IPFIX messages, their
// sets, template records and flow records, byte by byte as an exporter writes them.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "suite/collector/information_element.h"

namespace flowcollect::testing {

using Bytes = std::vector<std::uint8_t>;

// Big-endian writing.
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

// The export time of every datagram built here: 2026-11-30 12:00:00 UTC; tests run the
// decoder with this as the collector's clock.
inline constexpr std::uint32_t kExportSeconds = 1796040000;
inline constexpr std::int64_t kExportMs = std::int64_t{kExportSeconds} * 1000;

inline std::uint16_t element(InformationElement e) {
    return static_cast<std::uint16_t>(e);
}

// A set: id, length, contents.
inline Bytes set(int id, const Bytes& contents) {
    return Writer{}.u16(id).u16(4 + contents.size()).bytes(contents).b;
}

inline Bytes joined(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// An IPFIX message of the given sets.
inline Bytes ipfix(const std::vector<Bytes>& sets, std::uint32_t domain = 1,
                   std::uint32_t sequence = 0, std::uint32_t exportSeconds = kExportSeconds) {
    const Bytes body = joined(sets);
    return Writer{}
        .u16(10)
        .u16(16 + body.size())
        .u32(exportSeconds)
        .u32(sequence)
        .u32(domain)
        .bytes(body)
        .b;
}

// A NetFlow v9 message of the given sets; the exporter has been up `uptimeMs`.
inline Bytes v9(const std::vector<Bytes>& sets, std::uint32_t sequence = 0,
                std::uint32_t sourceId = 0, std::uint32_t uptimeMs = 3600000,
                std::uint32_t exportSeconds = kExportSeconds) {
    const Bytes body = joined(sets);
    return Writer{}
        .u16(9)
        .u16(sets.size())
        .u32(uptimeMs)
        .u32(exportSeconds)
        .u32(sequence)
        .u32(sourceId)
        .bytes(body)
        .b;
}

using Fields = std::vector<std::pair<InformationElement, int>>;

// A template record of (element, length) pairs.
inline Bytes templateRecord(int id, const Fields& fields) {
    Writer w;
    w.u16(id).u16(fields.size());
    for (const auto& [field, length] : fields)
        w.u16(element(field)).u16(length);
    return w.b;
}

// The layout of flowRecord().
inline const Fields& flowFields() {
    using enum InformationElement;
    static const Fields fields = {{sourceIPv4Address, 4},   {destinationIPv4Address, 4},
                                  {sourceTransportPort, 2}, {destinationTransportPort, 2},
                                  {protocolIdentifier, 1},  {packetDeltaCount, 4},
                                  {octetDeltaCount, 8},     {flowStartMilliseconds, 8},
                                  {flowEndMilliseconds, 8}, {ingressInterface, 2}};
    return fields;
}

// A record of flowFields(): a flow that started 5 s and ended 1 s before the export.
inline Bytes flowRecord(std::uint32_t src, std::uint32_t dst, int sport, int dport, int protocol,
                        std::uint64_t packets, std::uint64_t bytes, int interfaceIndex = 3,
                        std::uint64_t firstMs = kExportMs - 5000,
                        std::uint64_t lastMs = kExportMs - 1000) {
    return Writer{}
        .u32(src)
        .u32(dst)
        .u16(sport)
        .u16(dport)
        .u8(protocol)
        .u32(packets)
        .u64(bytes)
        .u64(firstMs)
        .u64(lastMs)
        .u16(interfaceIndex)
        .b;
}

// A NetFlow v5 datagram announcing `count` records and holding `records` of them: each
// 10.0.0.1:40000 > 10.0.0.2:80 tcp, 10 packets of 1000 bytes, from 5 s to 1 s before the export.
inline Bytes v5(int count, int records, int sampling = 0, std::uint32_t sequence = 0,
                int engine = 0, std::uint32_t exportSeconds = kExportSeconds) {
    Writer w;
    w.u16(5).u16(count).u32(100000).u32(exportSeconds).u32(0).u32(sequence);
    w.u8(engine >> 8).u8(engine & 0xff).u16(sampling);
    for (int i = 0; i < records; ++i) {
        w.u32(0x0a000001).u32(0x0a000002).u32(0).u16(2).u16(3).u32(10).u32(1000);
        w.u32(95000).u32(99000).u16(40000).u16(80).u8(0).u8(0x1b).u8(6).u8(0);
        w.u16(0).u16(0).u8(24).u8(24).u16(0);
    }
    return w.b;
}

}  // namespace flowcollect::testing
