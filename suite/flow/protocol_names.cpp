/*
 * Converts between IP protocol numbers and the names icmp, tcp and udp; any other protocol is
 * written and read as its decimal number.
 */
#include "suite/flow/protocol_names.h"

#include <algorithm>
#include <array>
#include <utility>

namespace flowstore {
namespace {

constexpr std::array<std::pair<int, std::string_view>, 3> kNames{
    {{kIcmp, "icmp"}, {kTcp, "tcp"}, {kUdp, "udp"}}};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // Only ASCII A-Z is folded, so the comparison needs no locale.
        return (x >= 'A' && x <= 'Z' ? x - 'A' + 'a' : x) ==
               (y >= 'A' && y <= 'Z' ? y - 'A' + 'a' : y);
    });
}

}  // namespace

std::string protocolName(int protocol) {
    for (const auto& [number, name] : kNames)
        if (number == protocol)
            return std::string(name);
    return std::to_string(protocol);
}

std::optional<int> parseProtocol(std::string_view text) {
    for (const auto& [number, name] : kNames)
        if (equalsIgnoringCase(text, name))
            return number;
    // Names are tried first. Otherwise the text must be one to three digits, so "0006" fails but
    // "006" reads as 6, and values above 255 fail.
    if (text.empty() || text.size() > 3)
        return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value <= 255 ? std::optional<int>(value) : std::nullopt;
}

}  // namespace flowstore
