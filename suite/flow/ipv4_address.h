// Dotted IPv4 addresses and the report's address masks: four dotted parts,
// each a decimal octet or `*` for any octet ("10.*.0.*").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace flowstore {

std::optional<std::uint32_t> parseIpv4(std::string_view text);
std::string formatIpv4(std::uint32_t address);

// An address matches when (address & bits) == value.
struct AddressMask {
    std::uint32_t bits = 0;
    std::uint32_t value = 0;

    bool matches(std::uint32_t address) const { return (address & bits) == value; }
    bool isExact() const { return bits == 0xffffffffu; }
    bool isAny() const { return bits == 0; }
};

std::optional<AddressMask> parseAddressMask(std::string_view text);

}  // namespace flowstore
