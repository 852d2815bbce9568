// Small pieces the command classes share: the found-position guard, joining a directory and a
// file name, and the signature test that open and openPatch run under -s.
#pragma once

#include <string>
#include <string_view>

namespace patcher {

class Processor;

// Raises the run-time error (function, reason, details, "") when the last search found nothing.
void requireFound(Processor& processor, int line, const char* function, const char* reason,
                  const char* details = "Previous finding has found nothing.");

// "%s%c%s" with a backslash: the directory already ends in one, so two stand in a row.
std::string joinPath(const std::string& directory, std::string_view fileName);

// Under -s, tests the file's signature. On a failure it logs the code, sets the exit code to -3,
// makes the run pass over the rest of the script and returns false.
bool signatureAccepted(Processor& processor, const std::string& path);

}  // namespace patcher
