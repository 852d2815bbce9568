// Whether text is UTF-8, for values that must be text on every store: ClickHouse refuses
// patterns that are not UTF-8, and SQLite matches them by rules of its own.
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

}  // namespace flowstore
