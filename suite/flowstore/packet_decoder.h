// Reads what flow building needs from one captured frame: the IPv4 endpoints,
// the protocol, the ports and the IP length. Knows Ethernet (with VLAN tags),
// Linux cooked capture, BSD loopback and raw IP link layers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace flowstore {

struct PacketInfo {
    std::uint32_t source = 0;
    std::uint32_t destination = 0;
    int protocol = 0;
    int sourcePort = 0;  // 0 when the protocol has no ports, or for a later fragment
    int destinationPort = 0;
    std::int64_t ipBytes = 0;  // the IP header's total length
    bool synAck = false;       // TCP SYN and ACK set: the sender is the responder
};

// `linkType` is pcap's DLT_ value. nullopt for frames that are not IPv4 or
// are cut short before the IP header.
std::optional<PacketInfo> decodePacket(int linkType, const std::uint8_t* data, std::size_t size);

}  // namespace flowstore
