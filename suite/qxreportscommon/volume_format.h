// How counts, byte volumes and shares are written for a person reading a report: digits in
// groups of three, volumes also in decimal units, shares in tenths of a percent.
#pragma once

#include <cstdint>
#include <string>

namespace qxreports {

// The separator between digit groups: U+202F NARROW NO-BREAK SPACE in UTF-8. It reads as a
// space in every language and never breaks a number across lines.
inline constexpr const char* kDigitGroupSeparator = "\xE2\x80\xAF";

// "21 113 127 501": the number in decimal, its digits grouped by three from the right.
std::string groupDigits(std::uint64_t number);

// "21.1 GB": three significant digits in B, kB, MB, GB, TB, PB or EB (powers of 1000),
// rounded half up; below 1000 the exact count ("512 B").
std::string decimalVolume(std::uint64_t bytes);

// "12.3%" for 123 tenths of a percent.
std::string percentText(unsigned tenths);

}  // namespace qxreports
