// How the report service records and raises its failures: the message text comes from the
// language file; the logger gets the source position, status -1 and the error number first.
#pragma once

#include <source_location>
#include <string>

namespace qxreport {

// The language file's text for a message that takes no argument, as it stands.
std::string messageText(const char* id);
// The language file's text for `id`, with "%s" filled by `argument`.
std::string messageText(const char* id, const std::string& argument);

// An initialisation failure: reads the error number, fetches message `id` (filled with
// `argument` in the second form), logs it through `format` at the caller's position and throws
// KTB_BadServiceInitializationException with the text.
[[noreturn]] void failInit(const char* format, const char* id,
                           std::source_location where = std::source_location::current());
[[noreturn]] void failInit(const char* format, const char* id, const std::string& argument,
                           std::source_location where = std::source_location::current());

}  // namespace qxreport
