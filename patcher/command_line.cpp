/*
 * Turns the arguments after the program name into run parameters or a request for the usage text.
 * parseCommandLine decides by the argument count and a leading -s, and passes each directory
 * through normalizeDirectory so the script can join file names to it.
 */
#include "patcher/command_line.h"

namespace patcher {

const std::vector<std::string_view> kUsageLines = {
    "Usage: qxpather [-s] config_file input_path output_path [log_file]",
    "     -s          - check CRC file. Optioinal.",
    "     config_file - script file",
    "     input_path  - input path",
    "     output_path - output path",
    "     log_file    - log file. Optional.",
};

std::string normalizeDirectory(std::string_view directory) {
    if (!directory.empty() && directory.back() == '"')
        directory.remove_suffix(1);
    std::string normalized(directory);
    if (normalized.empty() || normalized.back() != '\\')
        normalized += '\\';
    return normalized;
}

CommandLine parseCommandLine(const std::vector<std::string_view>& arguments) {
    const std::size_t count = arguments.size();
    if (count < 3 || count > 5) {
        CommandLine result{std::nullopt, true};
        // Any count outside 3 to 5 asks for the usage. A lone argument starting with ?t also fills
        // in the built-in test parameters, so the caller prints the usage and then runs the test
        // script. A bare ? still ends with 1.
        if (count == 1 && arguments[0].starts_with("?t")) {
            result.parameters = RunParameters{false, "tests/test1.cfg", "./tests/", "./tests/",
                                              std::string("log.txt")};
        }
        return result;
    }
    RunParameters run;
    std::size_t next = 0;
    if (arguments[0].starts_with("-s")) {
        run.checkSignatures = true;
        next = 1;
    }
    // With the option, three more arguments are the least that names both directories.
    if (count - next < 3)
        return CommandLine{std::nullopt, true};
    run.configFile = std::string(arguments[next]);
    run.inputPath = normalizeDirectory(arguments[next + 1]);
    run.outputPath = normalizeDirectory(arguments[next + 2]);
    // Without -s, five arguments leave count - next at 5, so neither the fourth nor the fifth
    // argument is read and no log file is set.
    if (count - next == 4)
        run.logFile = std::string(arguments[next + 3]);
    return CommandLine{std::move(run), false};
}

}  // namespace patcher
