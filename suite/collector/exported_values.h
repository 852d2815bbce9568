// How every export protocol's raw values become a flow's, checked as an import checks a
// file: counters scaled by the sampling rate and refused past what one flow can carry, stamps
// of the exporter's uptime clock made wall-clock times, times refused outside a window around
// the collector's clock, ports kept only where the protocol has them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "suite/collector/exported_flow.h"
#include "suite/flow/flow_record.h"
#include "suite/flowassembly/packet_decoder.h"

namespace flowcollect {

// Records may start or end at most this far ahead of the collector's clock (clocks drift,
// exporters buffer) and at most this far behind it (a replayed or delayed export).
inline constexpr std::int64_t kMaxAheadMs = 86400000;
inline constexpr std::int64_t kMaxBehindMs = 366 * kMaxAheadMs;

// Milliseconds from the export to an uptime stamp. Uptimes wrap after 49 days,
// so the two are compared as a signed 32-bit difference.
inline std::int64_t uptimeOffset(std::uint64_t exportUptime, std::uint64_t stamp) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(stamp - exportUptime));
}

// Exporters put the ICMP type and code where the ports go; flows of protocols
// without ports are kept, as captured ones are, with port 0.
inline void clearPortsWithoutMeaning(flowstore::PacketInfo& p) {
    if (p.protocol != 6 && p.protocol != 17)
        p.sourcePort = p.destinationPort = 0;
}

// `count` times the sampling rate, or nullopt past `limit` (kMaxFlowBytes, kMaxFlowPackets).
inline std::optional<std::int64_t> scaledCount(std::uint64_t count, std::int64_t rate,
                                               std::int64_t limit) {
    const auto max = static_cast<std::uint64_t>(limit / rate);
    if (count > max)
        return std::nullopt;
    return static_cast<std::int64_t>(count) * rate;
}

// What a record is checked against: the collector's clock and, for times counted from an
// exporter's announced boot, that boot (UTC milliseconds).
struct RecordWindow {
    std::int64_t nowMs = 0;
    std::int64_t bootMs = -1;  // -1: none to check against
};

// Adds the flow to the result when its counts (`packets`, `bytes` before sampling) and its
// times pass the checks; else counts it as refused and notes why.
void admitFlow(ExportedFlow flow, std::uint64_t packets, std::uint64_t bytes, std::int64_t rate,
               const RecordWindow& window, DecodeResult& result);

}  // namespace flowcollect
