// How the suite records a failure: the logger is given the source position, status -1 and the
// error number first, then the text is logged at LM_ERROR.
#pragma once

#include <string>
#include "suite/ktbmain/source_position.h"

namespace ktb {

// Logs `text` through `format` (one "%s") with the position `where` and `error`. The error
// number is a parameter because it must be read before anything else can change it.
void logError(int error, const char* format, const std::string& text,
              ktb::SourcePosition where = ktb::SourcePosition::here());

}  // namespace ktb
