// Reads what flow building needs from one captured frame: the IPv4 or IPv6
// endpoints, the protocol, the ports, the IP length and fragment data. Knows Ethernet (with VLAN
// tags), Linux cooked capture, BSD loopback and raw IP link layers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "suite/flow/flow_record.h"

namespace flowstore {

struct PacketInfo {
    std::uint32_t source = 0;
    std::uint32_t destination = 0;
    int protocol = 0;
    int sourcePort = 0;  // 0 when the protocol has no ports, or for a later fragment
    int destinationPort = 0;
    std::int64_t ipBytes = 0;  // the IP header's total length
    bool synAck = false;       // TCP SYN and ACK set: the sender is the responder
    bool ipv6 = false;         // addresses in source6 and destination6
    Ipv6Address source6{};
    Ipv6Address destination6{};
    // A fragment of a larger datagram: its fragments share the addresses, the
    // protocol and fragmentId; only the first one carries the ports.
    bool fragment = false;
    bool firstFragment = false;
    std::uint32_t fragmentId = 0;
};

// `linkType` is pcap's DLT_ value. nullopt for frames that are neither IPv4
// nor IPv6 or are cut short before the end of the IP header.
std::optional<PacketInfo> decodePacket(int linkType, const std::uint8_t* data, std::size_t size);

}  // namespace flowstore
