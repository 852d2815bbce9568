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

}  // namespace flowstore
