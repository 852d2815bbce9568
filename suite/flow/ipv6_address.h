// IPv6 addresses as text: parsed in any form inet_pton knows, written in the
// recommended text form of RFC 5952 (lower case, longest zero run as "::").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "suite/flow/flow_record.h"

namespace flowstore {

std::optional<Ipv6Address> parseIpv6(std::string_view text);
std::string formatIpv6(const Ipv6Address& address);

}  // namespace flowstore
