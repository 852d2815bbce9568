// How every export protocol's raw values become a flow's: counters scaled by the sampling
// rate, stamps of the exporter's uptime clock made wall-clock times, ports kept only where
// the protocol has them.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "suite/collector/datagram_reader.h"
#include "suite/flowassembly/packet_decoder.h"

namespace flowcollect {

// Counters above this are refused: no real flow comes near, and products stay in range.
inline constexpr std::uint64_t kMaxCount = std::uint64_t{1} << 53;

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

inline std::int64_t scaled(std::uint64_t count, std::int64_t rate) {
    if (count > kMaxCount)
        throw BadDatagram("a counter of " + std::to_string(count) + " is past any real flow");
    const auto value = static_cast<std::int64_t>(count);
    if (rate > 1 && value > std::numeric_limits<std::int64_t>::max() / rate)
        return std::numeric_limits<std::int64_t>::max();
    return value * rate;
}

}  // namespace flowcollect
