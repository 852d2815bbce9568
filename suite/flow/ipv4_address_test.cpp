/*
 * Tests the IPv4 parser, formatter and mask parser against tables of cases, with each failure
 * tagged by its case id or text. The parser cases pin the dotted-quad rules. The formatting cases
 * cover one-, two- and three-digit octets and check the round trip. The mask cases cover wildcards
 * in every position as well as malformed masks.
 */
#include "suite/flow/ipv4_address.h"

#include <gtest/gtest.h>

namespace flowstore {
namespace {

TEST(Ipv4Address, ParsesDottedQuadsOnly) {
    struct Case {
        const char* id;
        const char* text;
        std::optional<std::uint32_t> address;
    } cases[] = {
        {"plain", "192.168.1.10", 0xc0a8010au},      {"zeros", "0.0.0.0", 0u},
        {"max", "255.255.255.255", 0xffffffffu},     {"leading.zero", "010.0.0.1", 0x0a000001u},
        {"octet.256", "256.0.0.1", std::nullopt},    {"three.parts", "10.0.0", std::nullopt},
        {"five.parts", "10.0.0.1.2", std::nullopt},  {"empty.part", "10..0.1", std::nullopt},
        {"trailing.dot", "10.0.0.1.", std::nullopt}, {"wildcard", "10.0.0.*", std::nullopt},
        {"space", "10.0.0. 1", std::nullopt},        {"four.digits", "10.0.0.0001", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseIpv4(c.text), c.address) << c.id;
}

TEST(Ipv4Address, FormatsEveryOctetWidthWithoutLeadingZeros) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0xc0a8010au, "192.168.1.10"},    {0u, "0.0.0.0"},
        {0xffffffffu, "255.255.255.255"}, {0x0a006409u, "10.0.100.9"},
        {0x01146400u, "1.20.100.0"},      {0x6463090au, "100.99.9.10"},
    };
    for (const auto& [address, text] : cases) {
        EXPECT_EQ(formatIpv4(address), text);
        // Parsing the formatted text back must give the same address, so the two functions stay
        // inverse.
        EXPECT_EQ(parseIpv4(text), address) << text;
    }
}

TEST(AddressMask, WildcardsAnyOctet) {
    struct Case {
        const char* id;
        const char* text;
        std::uint32_t bits, value;
    } cases[] = {
        {"exact", "10.1.2.3", 0xffffffffu, 0x0a010203u},
        {"last.octet", "10.1.2.*", 0xffffff00u, 0x0a010200u},
        {"two.octets", "10.1.*.*", 0xffff0000u, 0x0a010000u},
        {"inner", "10.*.0.*", 0xff00ff00u, 0x0a000000u},
        {"first", "*.0.0.1", 0x00ffffffu, 0x00000001u},
        {"all", "*.*.*.*", 0u, 0u},
    };
    for (const Case& c : cases) {
        const auto mask = parseAddressMask(c.text);
        ASSERT_TRUE(mask) << c.id;
        EXPECT_EQ(mask->bits, c.bits) << c.id;
        EXPECT_EQ(mask->value, c.value) << c.id;
    }
    // Each bad mask fails in splitOctets: a wrong part count, a part that is neither digits nor
    // exactly "*", or an octet above 255.
    for (const char* bad : {"", "10.*", "10.0.0.**", "10.0.0.1*", "a.b.c.d", "10.0.0.256", "*.*.*"})
        EXPECT_EQ(parseAddressMask(bad), std::nullopt) << bad;
}

TEST(AddressMask, MatchesOctetByOctet) {
    const auto mask = parseAddressMask("10.*.0.*");
    EXPECT_TRUE(mask->matches(*parseIpv4("10.200.0.7")));
    EXPECT_FALSE(mask->matches(*parseIpv4("10.200.1.7")));
    EXPECT_FALSE(mask->matches(*parseIpv4("11.0.0.7")));
}

}  // namespace
}  // namespace flowstore
