/*
 * Turns one captured frame into a PacketInfo in two steps: ipOffset finds where the IP header
 * starts for the frame's link type, then decodePacket picks the IPv4 or IPv6 decoder by the
 * header's version nibble. Both decoders fill addresses, protocol, IP length and fragment fields,
 * then hand the bytes after the IP headers to readPorts, which reads ports only for TCP and UDP.
 * Each read is checked against the captured size first, so a frame cut short gives nullopt or a
 * PacketInfo without ports.
 */
#include "suite/flowassembly/packet_decoder.h"

#include <pcap/dlt.h>

namespace flowstore {
namespace {

constexpr std::uint16_t kEtherIpv4 = 0x0800;
constexpr std::uint16_t kEtherIpv6 = 0x86dd;
constexpr std::uint16_t kEtherVlan = 0x8100;
constexpr std::uint16_t kEtherQinQ = 0x88a8;
constexpr std::uint32_t kAfInet = 2;  // AF_INET on every system that writes loopback captures
// AF_INET6 differs between the systems that write loopback captures (Linux, the BSDs, macOS).
constexpr std::uint32_t kAfInet6[] = {10, 24, 28, 30};

// Network byte order: the bytes 0x08 0x00 read as 0x0800.
std::uint16_t be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}
std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

bool isIpType(std::uint16_t type) {
    return type == kEtherIpv4 || type == kEtherIpv6;
}

bool isInet6(std::uint32_t family) {
    for (std::uint32_t known : kAfInet6)
        if (family == known)
            return true;
    return false;
}

// Offset of the IP header in the frame, or nullopt when the frame carries something else.
std::optional<std::size_t> ipOffset(int linkType, const std::uint8_t* data, std::size_t size) {
    switch (linkType) {
        case DLT_EN10MB: {
            // The type field follows the two 6-byte MAC addresses, and each VLAN or QinQ tag moves
            // it 4 bytes on: one tag takes it from 12 to 16, putting the IP header at 18.
            std::size_t offset = 12;
            while (size >= offset + 2) {
                const std::uint16_t type = be16(data + offset);
                if (type == kEtherVlan || type == kEtherQinQ) {
                    offset += 4;
                    continue;
                }
                if (!isIpType(type))
                    return std::nullopt;
                return offset + 2;
            }
            return std::nullopt;
        }
        case DLT_LINUX_SLL:
            // The cooked header is 16 bytes long, with the protocol type in its last two.
            if (size < 16 || !isIpType(be16(data + 14)))
                return std::nullopt;
            return 16;
        case DLT_NULL:
        case DLT_LOOP: {
            if (size < 4)
                return std::nullopt;
            // DLT_NULL keeps the writer's byte order; accept either.
            const std::uint32_t family = be32(data);
            // A little-endian writer stores AF_INET as 02 00 00 00: be32 reads 0x02000000, and the
            // swapped read gives 2.
            const std::uint32_t swapped =
                std::uint32_t{data[3]} << 24 | data[2] << 16 | data[1] << 8 | data[0];
            if (family != kAfInet && swapped != kAfInet && !isInet6(family) && !isInet6(swapped))
                return std::nullopt;
            return 4;
        }
        case DLT_RAW:
#ifdef DLT_IPV4
        case DLT_IPV4:
#endif
#ifdef DLT_IPV6
        case DLT_IPV6:
#endif
            return 0;
        default:
            return std::nullopt;
    }
}

void readPorts(PacketInfo& info, const std::uint8_t* l4, std::size_t l4Size) {
    if ((info.protocol == 6 || info.protocol == 17) && l4Size >= 4) {
        info.sourcePort = be16(l4);
        info.destinationPort = be16(l4 + 2);
        if (info.protocol == 6 && l4Size >= 14)
            info.synAck = (l4[13] & 0x12) == 0x12;
    }
}

std::optional<PacketInfo> decodeIpv4(const std::uint8_t* ip, std::size_t available) {
    // The low nibble counts 32-bit words, so 0x45 gives 20 bytes and options can raise it to 60.
    const std::size_t headerLength = std::size_t{ip[0] & 0x0fu} * 4;
    if (headerLength < 20 || available < headerLength)
        return std::nullopt;
    PacketInfo info;
    info.ipBytes = be16(ip + 2);
    info.protocol = ip[9];
    info.source = be32(ip + 12);
    info.destination = be32(ip + 16);
    const std::uint16_t fragmentField = be16(ip + 6);
    // Flags and offset share one word: the more-fragments bit alone (0x2000) marks a first
    // fragment, and any nonzero offset marks a later one, which holds no ports.
    const bool moreFragments = (fragmentField & 0x2000) != 0;
    const bool laterFragment = (fragmentField & 0x1fff) != 0;
    if (moreFragments || laterFragment) {
        info.fragment = true;
        info.firstFragment = !laterFragment;
        info.fragmentId = be16(ip + 4);
    }
    if (!laterFragment)
        readPorts(info, ip + headerLength, available - headerLength);
    return info;
}

// Walks the extension headers to the upper layer; a fragment header marks the
// packet as a fragment, and only the first fragment goes on to the ports.
std::optional<PacketInfo> decodeIpv6(const std::uint8_t* ip, std::size_t available) {
    if (available < 40)
        return std::nullopt;
    PacketInfo info;
    info.ipv6 = true;
    info.ipBytes = 40 + std::int64_t{be16(ip + 4)};
    for (std::size_t i = 0; i < 16; ++i) {
        info.source6[i] = ip[8 + i];
        info.destination6[i] = ip[24 + i];
    }
    int next = ip[6];
    std::size_t offset = 40;
    bool laterFragment = false;
    // A bounded walk: a chain of extension headers cannot loop.
    for (int hops = 0; hops < 16; ++hops) {
        // Hop-by-hop (0), routing (43), destination options (60) and authentication (51) headers
        // are skipped. Authentication counts its length in 4-byte units plus 2, the others in
        // 8-byte units plus 1, so a length byte of 0 means 8 bytes and an authentication byte of 4
        // means 24.
        if (next == 0 || next == 43 || next == 60 || next == 51) {
            if (available < offset + 8)
                break;
            const std::size_t length =
                next == 51 ? (std::size_t{ip[offset + 1]} + 2) * 4 : (ip[offset + 1] + 1u) * 8;
            next = ip[offset];
            offset += length;
            continue;
        }
        if (next == 44) {
            if (available < offset + 8)
                break;
            const std::uint16_t field = be16(ip + offset + 2);
            // The offset is the word's top 13 bits and the low 3 hold flags, so a first fragment
            // reads as zero here.
            laterFragment = (field & 0xfff8) != 0;
            info.fragment = true;
            info.firstFragment = !laterFragment;
            info.fragmentId = be32(ip + offset + 4);
            next = ip[offset];
            offset += 8;
            continue;
        }
        break;
    }
    // When the walk stops at a header cut short or after 16 hops, that header's number becomes the
    // protocol, and an offset past the captured bytes leaves the ports at 0.
    info.protocol = next;
    if (!laterFragment && available >= offset)
        readPorts(info, ip + offset, available - offset);
    return info;
}

}  // namespace

std::optional<PacketInfo> decodePacket(int linkType, const std::uint8_t* data, std::size_t size) {
    const auto offset = ipOffset(linkType, data, size);
    // 20 bytes is the smaller, IPv4 header; decodeIpv6 checks for its own 40.
    if (!offset || size < *offset + 20)
        return std::nullopt;
    const std::uint8_t* ip = data + *offset;
    const std::size_t available = size - *offset;
    switch (ip[0] >> 4) {
        case 4:
            return decodeIpv4(ip, available);
        case 6:
            return decodeIpv6(ip, available);
        default:
            return std::nullopt;
    }
}

}  // namespace flowstore
