// The double-quoted operand of a script command: "text" with \n, \t and backslash escapes.
#pragma once

#include <string>
#include <string_view>

namespace patcher {

// Reads one quoted operand at the start of `text` (after optional spaces and tabs) and returns
// it decoded; what follows the closing quote is ignored. Throws Exception when the opening or
// the closing quote is missing.
std::string readQuotedString(std::string_view text);

}  // namespace patcher
