/*
 * Finds where the IPv4 header starts behind the frame's link layer, checks that the header is
 * whole, then reads the endpoints, the protocol and the total length. Ports and the SYN-ACK flag
 * are read only for TCP and UDP packets that are not later fragments.
 */
#include "suite/flowstore/packet_decoder.h"

#include <pcap/dlt.h>

namespace flowstore {
namespace {

constexpr std::uint16_t kEtherIpv4 = 0x0800;
constexpr std::uint16_t kEtherVlan = 0x8100;
constexpr std::uint16_t kEtherQinQ = 0x88a8;
constexpr std::uint32_t kAfInet = 2;  // AF_INET on every system that writes loopback captures

std::uint16_t be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}
std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Offset of the IPv4 header in the frame, or nullopt when the frame carries something else.
std::optional<std::size_t> ipOffset(int linkType, const std::uint8_t* data, std::size_t size) {
    switch (linkType) {
        case DLT_EN10MB: {
            // The EtherType follows the two 6-byte MAC addresses. Each VLAN or QinQ tag adds 4
            // bytes, so one tag puts the type at 16 and the IP header at 18.
            std::size_t offset = 12;
            while (size >= offset + 2) {
                const std::uint16_t type = be16(data + offset);
                if (type == kEtherVlan || type == kEtherQinQ) {
                    offset += 4;
                    continue;
                }
                if (type != kEtherIpv4)
                    return std::nullopt;
                return offset + 2;
            }
            return std::nullopt;
        }
        case DLT_LINUX_SLL:
            // The cooked header is 16 bytes long, with the protocol at byte 14.
            if (size < 16 || be16(data + 14) != kEtherIpv4)
                return std::nullopt;
            return 16;
        case DLT_NULL:
        case DLT_LOOP: {
            if (size < 4)
                return std::nullopt;
            // DLT_NULL keeps the writer's byte order; accept either.
            const std::uint32_t family = be32(data);
            // The same four bytes read little-endian.
            const std::uint32_t swapped =
                std::uint32_t{data[3]} << 24 | data[2] << 16 | data[1] << 8 | data[0];
            if (family != kAfInet && swapped != kAfInet)
                return std::nullopt;
            return 4;
        }
        case DLT_RAW:
#ifdef DLT_IPV4
        case DLT_IPV4:
#endif
            return 0;
        default:
            return std::nullopt;
    }
}

}  // namespace

std::optional<PacketInfo> decodePacket(int linkType, const std::uint8_t* data, std::size_t size) {
    const auto offset = ipOffset(linkType, data, size);
    // 20 bytes is the shortest IPv4 header.
    if (!offset || size < *offset + 20)
        return std::nullopt;
    const std::uint8_t* ip = data + *offset;
    const std::size_t available = size - *offset;
    // The header length counts 32-bit words: 5 gives 20 bytes and 15 gives 60.
    const std::size_t headerLength = std::size_t{ip[0] & 0x0fu} * 4;
    if (ip[0] >> 4 != 4 || headerLength < 20 || available < headerLength)
        return std::nullopt;

    PacketInfo info;
    info.ipBytes = be16(ip + 2);
    info.protocol = ip[9];
    info.source = be32(ip + 12);
    info.destination = be32(ip + 16);
    // A nonzero fragment offset means the TCP or UDP header lies in another fragment.
    const bool laterFragment = (be16(ip + 6) & 0x1fff) != 0;
    const std::uint8_t* l4 = ip + headerLength;
    const std::size_t l4Size = available - headerLength;
    // Protocol 6 is TCP and 17 is UDP; both start with the two 16-bit ports.
    if (!laterFragment && (info.protocol == 6 || info.protocol == 17) && l4Size >= 4) {
        info.sourcePort = be16(l4);
        info.destinationPort = be16(l4 + 2);
        // Byte 13 holds the TCP flags, where 0x12 is the SYN and ACK bits together.
        if (info.protocol == 6 && l4Size >= 14)
            info.synAck = (l4[13] & 0x12) == 0x12;
    }
    return info;
}

}  // namespace flowstore
