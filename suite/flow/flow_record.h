// One flow as the store keeps it: a conversation between two IPv4 or two IPv6
// endpoints seen on one adapter, with its packet and byte totals.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace flowstore {

using Ipv6Address = std::array<std::uint8_t, 16>;

// The largest counts that one flow can have: a day at 400 Gbit/s is under 2^52 bytes, and
// under 2^46 packets of the smallest Ethernet frame. Importers refuse larger counts as broken
// input; the store's totals are checked as well, since many flows can still add up past 2^63.
inline constexpr std::int64_t kMaxFlowBytes = std::int64_t{1} << 52;
inline constexpr std::int64_t kMaxFlowPackets = std::int64_t{1} << 46;

struct FlowRecord {
    // Wall-clock seconds as counted by stamp.h (no time zone, like the stamps
    // of a report request). A flow's time for the report's period is its start.
    std::int64_t startTime = 0;
    std::int64_t endTime = 0;
    std::string adapter;
    std::uint32_t sourceAddress = 0;  // IPv4, host byte order
    std::string sourceHost;           // empty when the name is unknown
    std::uint32_t destinationAddress = 0;
    std::string destinationHost;
    int protocol = 0;         // IP protocol number (1 icmp, 6 tcp, 17 udp)
    int destinationPort = 0;  // 0 for protocols without ports
    std::string service;      // empty when the port has no known name
    std::int64_t packets = 0;
    std::int64_t bytes = 0;
    // IPv6 flows carry their addresses here; their IPv4 addresses are then 0.
    bool ipv6 = false;
    Ipv6Address sourceAddress6{};
    Ipv6Address destinationAddress6{};

    bool operator==(const FlowRecord&) const = default;
};

}  // namespace flowstore
