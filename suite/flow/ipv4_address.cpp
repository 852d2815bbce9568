/*
 * Parses dotted IPv4 text into a host-order 32-bit address, formats it back, and parses address
 * masks. parseIpv4 and parseAddressMask share splitOctets, which demands exactly four
 * dot-separated parts; only the mask parser lets a part be `*`, and it turns that part into zero
 * mask bits.
 */
#include "suite/flow/ipv4_address.h"

#include <array>

namespace flowstore {
namespace {

// Sentinels lie outside 0..255, so parseOctet can return either an octet or a marker in one int.
constexpr int kWildcard = -1;
constexpr int kInvalid = -2;

// One dotted part: 1 to 3 digits up to 255, or `*` when wildcards are allowed.
int parseOctet(std::string_view part, bool allowWildcard) {
    if (allowWildcard && part == "*")
        return kWildcard;
    // At most three digits are allowed, so "0001" fails while "010" reads as 10.
    if (part.empty() || part.size() > 3)
        return kInvalid;
    int value = 0;
    for (char c : part) {
        if (c < '0' || c > '9')
            return kInvalid;
        value = value * 10 + (c - '0');
    }
    return value <= 255 ? value : kInvalid;
}

std::optional<std::array<int, 4>> splitOctets(std::string_view text, bool allowWildcard) {
    std::array<int, 4> octets{};
    for (int i = 0; i < 4; ++i) {
        const std::size_t dot = text.find('.');
        const bool last = i == 3;
        // The first three parts must end at a dot and the fourth must not, so "10.0.0" and
        // "10.0.0.1." both fail.
        if (last != (dot == std::string_view::npos))
            return std::nullopt;
        octets[i] = parseOctet(text.substr(0, dot), allowWildcard);
        if (octets[i] == kInvalid)
            return std::nullopt;
        if (!last)
            text.remove_prefix(dot + 1);
    }
    return octets;
}

}  // namespace

std::optional<std::uint32_t> parseIpv4(std::string_view text) {
    const auto octets = splitOctets(text, false);
    if (!octets)
        return std::nullopt;
    std::uint32_t address = 0;
    for (int octet : *octets)
        address = address << 8 | static_cast<std::uint32_t>(octet);
    return address;
}

std::string formatIpv4(std::uint32_t a) {
    // Written digit by digit into a buffer the string's own storage holds: reports format an
    // address for each of hundreds of thousands of unnamed hosts.
    char text[15];
    std::size_t size = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned octet = a >> shift & 255;
        if (octet >= 100)
            text[size++] = static_cast<char>('0' + octet / 100);
        if (octet >= 10)
            text[size++] = static_cast<char>('0' + octet / 10 % 10);
        text[size++] = static_cast<char>('0' + octet % 10);
        if (shift > 0)
            text[size++] = '.';
    }
    return std::string(text, size);
}

std::optional<AddressMask> parseAddressMask(std::string_view text) {
    const auto octets = splitOctets(text, true);
    if (!octets)
        return std::nullopt;
    AddressMask mask;
    for (int i = 0; i < 4; ++i) {
        if ((*octets)[i] == kWildcard)
            continue;
        const int shift = 24 - 8 * i;
        // A fixed octet sets all eight of its mask bits; "10.*.0.*" gives bits 0xff00ff00 and
        // value 0x0a000000.
        mask.bits |= 255u << shift;
        mask.value |= static_cast<std::uint32_t>((*octets)[i]) << shift;
    }
    return mask;
}

}  // namespace flowstore
