// Whether text is UTF-8, and the text made so: for values that must be text on every store
// (ClickHouse refuses patterns that are not UTF-8, and SQLite matches them by rules of its
// own), and for stored names handed to scripts (JSON and CSV exports).
#pragma once

#include <string>
#include <string_view>

namespace flowstore {

// Well-formed UTF-8 (RFC 3629): no stray or missing continuation bytes, no overlong forms, no
// surrogates, nothing beyond U+10FFFF.
bool isUtf8(std::string_view text);

// The text with each byte that is not part of a well-formed character written as \xHH, so that
// a message can show it.
std::string escapeNonUtf8(std::string_view text);

// The text with every maximal run of bytes that is not well-formed UTF-8 (a stray continuation
// byte, a sequence cut short, an overlong form, a surrogate, a code point past U+10FFFF)
// replaced by U+FFFD, as the WHATWG decoder does. Valid text is returned unchanged.
std::string replaceNonUtf8(std::string_view text);

}  // namespace flowstore
