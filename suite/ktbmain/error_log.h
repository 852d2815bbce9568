// How the suite records a failure: the logger is given the source position, status -1 and the
// error number first, then the text is logged at LM_ERROR.
#pragma once

#include <source_location>
#include <string>

namespace ktb {

// Logs `text` through `format` (one "%s") with the position `where` and `error`. The error
// number is a parameter because it must be read before anything else can change it.
void logError(int error, const char* format, const std::string& text,
              std::source_location where = std::source_location::current());

}  // namespace ktb
