// How the report service records and raises its failures: the message text comes from the
// language file; the logger gets the source position, status -1 and the error number first.
#pragma once

#include <string>
#include "suite/ktbmain/source_position.h"

namespace qxreport {

// The language file's text for a message that takes no argument, as it stands.
std::string messageText(const char* id);
// The language file's text for `id`, with "%s" filled by `argument`.
std::string messageText(const char* id, const std::string& argument);

// An initialisation failure: reads the error number, fetches message `id` (filled with
// `argument` in the second form), logs it through `format` at the caller's position and throws
// KTB_BadServiceInitializationException with the text.
[[noreturn]] void failInit(const char* format, const char* id,
                           ktb::SourcePosition where = ktb::SourcePosition::here());
[[noreturn]] void failInit(const char* format, const char* id, const std::string& argument,
                           ktb::SourcePosition where = ktb::SourcePosition::here());

}  // namespace qxreport
