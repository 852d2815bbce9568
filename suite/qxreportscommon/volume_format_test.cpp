/*
 * Checks digit grouping, decimal byte volumes and percent text against fixed cases, including zero
 * and the largest 64-bit value.
 */
#include "suite/qxreportscommon/volume_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

// The tests write the group separator as "_" for readability.
std::string readable(std::string text) {
    // Every occurrence of the multi-byte separator becomes '_'. Each search restarts from the
    // beginning because the text changes length after each replacement.
    const std::string separator = qxreports::kDigitGroupSeparator;
    for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator))
        text.replace(at, separator.size(), "_");
    return text;
}

TEST(VolumeFormat, GroupDigits) {
    const struct {
        const char* id;
        std::uint64_t number;
        const char* expected;
    } cases[] = {
        {"zero", 0, "0"},
        {"three", 999, "999"},
        {"four", 1000, "1_000"},
        {"six", 123456, "123_456"},
        {"seven", 1234567, "1_234_567"},
        {"issue", 21113127501, "21_113_127_501"},
        {"max", std::numeric_limits<std::uint64_t>::max(), "18_446_744_073_709_551_615"},
    };
    // The maximum value has twenty digits, so its first group holds only two.
    for (const auto& c : cases)
        EXPECT_EQ(readable(qxreports::groupDigits(c.number)), c.expected) << c.id;
}

TEST(VolumeFormat, DecimalVolume) {
    const struct {
        const char* id;
        std::uint64_t bytes;
        const char* expected;
    } cases[] = {
        {"zero", 0, "0 B"},
        {"bytes", 999, "999 B"},
        {"kilo", 1000, "1.00 kB"},
        {"kilo.round.down", 1234, "1.23 kB"},
        {"kilo.round.half.up", 1235, "1.24 kB"},
        {"kilo.tens", 12200, "12.2 kB"},
        {"kilo.hundreds", 546000, "546 kB"},
        {"rounds.into.next.unit", 999500, "1.00 MB"},
        {"stays.below.next.unit", 999499, "999 kB"},
        {"two.digits.carry", 9995, "10.0 kB"},
        {"mega", 1500000, "1.50 MB"},
        {"issue", 21113127501, "21.1 GB"},
        {"tera", 3000000000000, "3.00 TB"},
        {"peta", 1000000000000000, "1.00 PB"},
        {"max", std::numeric_limits<std::uint64_t>::max(), "18.4 EB"},
    };
    // For 1235 bytes, two decimals scale to (123500 + 500) / 1000 = 124, giving 1.24 kB. For
    // 999500 bytes, even zero decimals round up to 1000 kB, so the loop moves to MB and gives 1.00
    // MB.
    for (const auto& c : cases)
        EXPECT_EQ(qxreports::decimalVolume(c.bytes), c.expected) << c.id;
}

TEST(VolumeFormat, PercentText) {
    // Values below ten tenths still get a leading zero: 7 is written as 0, then '.', then 7,
    // giving 0.7%.
    EXPECT_EQ(qxreports::percentText(0), "0.0%");
    EXPECT_EQ(qxreports::percentText(7), "0.7%");
    EXPECT_EQ(qxreports::percentText(920), "92.0%");
    EXPECT_EQ(qxreports::percentText(1000), "100.0%");
}

}  // namespace
