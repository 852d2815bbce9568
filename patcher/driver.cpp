/*
 * Runs the whole patcher. It prints a header, parses the arguments, and prints the usage or the
 * parameters. It then parses the script and runs it through a Processor that shares one RunState.
 * The state's exitCode, which commands may set during the run, becomes the return value, and any
 * exception is printed and turns the result into -1.
 */
#include "patcher/driver.h"

#include <ace/OS_NS_stdio.h>

#include <iostream>
#include <vector>

#include "patcher/command_line.h"
#include "patcher/exception.h"
#include "patcher/processor.h"
#include "patcher/run_state.h"
#include "patcher/script.h"

namespace patcher {
namespace {

// One more than kMaxMessageText, so getMessage can hold the longest message together with its
// terminator.
constexpr std::size_t kMessageBufferSize = 16384;

void printParameters(const RunParameters& run) {
    ACE_OS::printf("Command line parameters:\n");
    ACE_OS::printf("  config_file: '%s'\n", run.configFile.c_str());
    ACE_OS::printf("  input_path:  '%s'\n", run.inputPath.c_str());
    ACE_OS::printf("  output_path: '%s'\n", run.outputPath.c_str());
    ACE_OS::printf("  log_file:    '%s'\n", run.logFile ? run.logFile->c_str() : "");
    ACE_OS::printf("\n");
}

int run(const RunParameters& parameters) {
    RunState state;
    state.checkSignatures = parameters.checkSignatures;
    try {
        ACE_OS::printf("Script parsing ... \n");
        // The script is parsed first, so a parsing error is reported before any processor is
        // created.
        Script script(parameters.configFile);
        ACE_OS::printf("                   Done\n");
        {
            Processor processor(parameters.inputPath, parameters.outputPath, parameters.logFile,
                                state);
            ACE_OS::printf("Running ... \n");
            script.run(processor);
            ACE_OS::printf("                   Stop\n");
        }
    } catch (const Exception& error) {
        std::vector<char> message(kMessageBufferSize);
        error.getMessage(message.data(), message.size());
        // Flushes the C stream so the printf progress lines come out before the message written
        // through std::cout.
        std::fflush(stdout);
        std::cout << "Exception: " << message.data() << std::endl;
        return -1;
    } catch (...) {
        std::fflush(stdout);
        std::cout << "Unknown exception..." << std::endl;
        return -1;
    }
    ACE_OS::printf("\n\nDone. Exit Code = %d\n", state.exitCode);
    return state.exitCode;
}

}  // namespace

int runPatcher(int argc, char** argv) {
    ACE_OS::printf("Start config file patcher. Version: \n");
    // A program may be started without even its own name among the arguments.
    char** const end = argv + (argc > 0 ? argc : 0);
    // With argc 1 the range is end to end, an empty list. argc 0 gives the same empty list because
    // end is clamped to argv.
    std::vector<std::string_view> arguments(argc > 1 ? argv + 1 : end, end);
    CommandLine commandLine = parseCommandLine(arguments);
    // The ?t test run comes back with both the usage flag and parameters, so it prints the usage
    // and still runs.
    if (commandLine.showUsage) {
        std::fflush(stdout);
        for (std::string_view line : kUsageLines)
            std::cout << line << std::endl;
    }
    if (!commandLine.parameters)
        return 1;
    printParameters(*commandLine.parameters);
    return run(*commandLine.parameters);
}

}  // namespace patcher
