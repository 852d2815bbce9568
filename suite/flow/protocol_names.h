// IP protocol numbers and the names the report uses for them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace flowstore {

inline constexpr int kIcmp = 1;
inline constexpr int kTcp = 6;
inline constexpr int kUdp = 17;

// "icmp", "tcp", "udp"; any other protocol as its decimal number.
std::string protocolName(int protocol);

// The inverse, ignoring ASCII case; also takes a decimal number 0 to 255.
std::optional<int> parseProtocol(std::string_view text);

}  // namespace flowstore
