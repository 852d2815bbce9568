// The patcher's command line: qxpather [-s] config_file input_path output_path [log_file].
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace patcher {

struct RunParameters {
    bool checkSignatures = false;
    std::string configFile;
    std::string inputPath;
    std::string outputPath;
    std::optional<std::string> logFile;
};

// The usage lines, printed one by one when the arguments do not fit.
extern const std::vector<std::string_view> kUsageLines;

// A directory argument as the script joins it: a trailing double quote (what a Windows command
// line leaves of a quoted directory ending in a backslash) dropped, a backslash appended when
// it does not end in one.
std::string normalizeDirectory(std::string_view directory);

// What the arguments after the program name ask for. nullopt: print the usage and end with 1.
// The single argument "?t..." gives the built-in test run (after the usage).
struct CommandLine {
    std::optional<RunParameters> parameters;
    bool showUsage = false;
};
CommandLine parseCommandLine(const std::vector<std::string_view>& arguments);

}  // namespace patcher
