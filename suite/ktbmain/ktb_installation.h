// Where the suite is installed. Every service finds its configuration, language file,
// templates and output folder under this root. Paths built from it are joined with a
// backslash and mapped to the native form only when a file is opened.
#pragma once

#include <string>

namespace ktb {

// Environment variable that names the installation root.
inline constexpr const char* kRootVariable = "FLOWTALLY_ROOT";
// Environment variable that names the language ("en" when unset).
inline constexpr const char* kLanguageVariable = "FLOWTALLY_LANG";

// FLOWTALLY_ROOT without trailing separators; the current directory when it is unset or empty.
std::string installationRoot();

// `left`, a backslash and `right`: how the suite joins every path it shows.
std::string joinPath(const std::string& left, const std::string& right);

// The error number of the last failed call: errno when it is set, else the system's last
// error (the same value on POSIX systems).
int lastErrorNumber();

}  // namespace ktb
