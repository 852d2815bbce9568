#include "suite/flow/ipv6_address.h"

#include <arpa/inet.h>

namespace flowstore {

std::optional<Ipv6Address> parseIpv6(std::string_view text) {
    Ipv6Address address{};
    if (inet_pton(AF_INET6, std::string(text).c_str(), address.data()) != 1)
        return std::nullopt;
    return address;
}

// glibc's inet_ntop already writes the RFC 5952 form: a single zero group is
// not shortened, the first of equal zero runs is, hex digits are lower case.
std::string formatIpv6(const Ipv6Address& address) {
    char text[INET6_ADDRSTRLEN] = "";
    inet_ntop(AF_INET6, address.data(), text, sizeof text);
    return text;
}

Ipv6Address mappedIpv4(std::uint32_t v4) {
    Ipv6Address a{};
    a[10] = a[11] = 0xff;
    for (int i = 0; i < 4; ++i)
        a[12 + i] = static_cast<std::uint8_t>(v4 >> (24 - 8 * i));
    return a;
}

}  // namespace flowstore
