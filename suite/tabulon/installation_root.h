// Where the runner finds the installation it serves. A web server starts the runner as
// <root>/cgi-bin/Tabulon.exe without telling it the root, so the root is found from where the
// program was started when FLOWTALLY_ROOT does not name it.
#pragma once

#include <string>

namespace tabulon {

// FLOWTALLY_ROOT when set and not empty; else the folder above cgi-bin when the program was
// started from a cgi-bin folder (the CGI script path, else argv[0]); else the current
// directory. Always an absolute path, so that it names the same folder after the runner has
// changed into it. `env` reads an environment variable (null when unset).
std::string findInstallationRoot(const char* argv0, const char* (*env)(const char*));

}  // namespace tabulon
