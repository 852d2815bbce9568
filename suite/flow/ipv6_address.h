// IPv6 addresses as text: parsed in any form inet_pton knows, written in the
// recommended text form of RFC 5952 (lower case, longest zero run as "::"); and IPv4 addresses
// in the IPv4-mapped form (::ffff:a.b.c.d) in which the suite keeps both kinds side by side.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "suite/flow/flow_record.h"

namespace flowstore {

std::optional<Ipv6Address> parseIpv6(std::string_view text);
std::string formatIpv6(const Ipv6Address& address);

// `v4` as an IPv4-mapped IPv6 address.
Ipv6Address mappedIpv4(std::uint32_t v4);

}  // namespace flowstore
