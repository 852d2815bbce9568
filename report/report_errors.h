// How the report service records and raises its failures: the message text comes from the
// language file; the logger gets the source position, status -1 and the error number first.
#pragma once

#include <string>

namespace polyview {

// The language file's text for a message that takes no argument, as it stands.
std::string messageText(const char* id);
// The language file's text for `id`, with "%s" filled by `argument`.
std::string messageText(const char* id, const std::string& argument);

// The error number of the failure being reported, taken before anything else can change it.
int failureErrorNumber();

// Hands the source position, status -1 and `error` to the logger, then logs `text` at LM_ERROR
// with `format` (one "%s").
void logError(const char* file, int line, int error, const char* format, const std::string& text);

}  // namespace polyview
