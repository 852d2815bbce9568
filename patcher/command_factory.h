// Turning one script line into a command: the table of command words and the dispatch over it.
#pragma once

#include <memory>
#include <string_view>

#include "patcher/script_function.h"

namespace patcher {

// `line` starts at its first non-blank character and holds no line break. Throws
// CommandParsingException (or, for an unclosed print operand, Exception).
std::unique_ptr<ScriptFunction> createScriptFunction(std::string_view line, int lineNumber);

}  // namespace patcher
