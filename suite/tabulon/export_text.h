// Texts of the store (host names come from DNS, hosts files and CSV files) made safe for the
// tables for scripts: valid UTF-8 everywhere, and CSV cells that a spreadsheet would not take
// for a formula.
#pragma once

#include <string>
#include <string_view>

namespace tabulon {

// The text with every maximal run of bytes that is not well-formed UTF-8 (a stray continuation
// byte, a sequence cut short, an overlong form, a surrogate, a code point past U+10FFFF)
// replaced by U+FFFD, as the WHATWG decoder does. Valid text is returned unchanged.
std::string validUtf8(std::string_view text);

// A text cell that a spreadsheet would read as a formula (it starts with =, +, -, @, a tab or a
// carriage return) gets a leading apostrophe, which spreadsheets show as text and hide.
std::string spreadsheetText(std::string text);

}  // namespace tabulon
