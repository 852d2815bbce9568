/*
 * Reads the options that the collecting programs share into CollectorOptions and passes names it
 * does not know to the caller's callback. Any usage fault becomes a message plus the usage text,
 * and the program exits with status 2. The helpers below derive the journal path, the batch
 * writer's options and the host names from the filled options.
 */
#include "suite/collector/collector_command_line.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "suite/collector/collector_limits.h"
#include "suite/flowstore/flow_store.h"

namespace flowcollect {

CollectorCommandLine::CollectorCommandLine(const char* program, const char* usage, int argc,
                                           char** argv)
    : program_(program), usage_(usage), args_(argc, argv) {}

void CollectorCommandLine::parse(CollectorOptions& options,
                                 const std::function<bool(const std::string&)>& own) {
    std::vector<std::string> positional;
    // Faults raised while reading a value or a number end in the same status-2 exit as the checks
    // here.
    try {
        readArguments(options, own, positional);
    } catch (const commandline::UsageError& e) {
        fail(e.what());
    }
    // This is checked after all arguments are read, so the store may stand before or after the
    // options; zero stores and two stores both fail.
    if (positional.size() != 1)
        fail("one store is needed");
    options.store = positional.front();
}

void CollectorCommandLine::readArguments(CollectorOptions& options,
                                         const std::function<bool(const std::string&)>& own,
                                         std::vector<std::string>& positional) {
    while (args_.next()) {
        const std::string arg = args_.name();
        if (!args_.isOption()) {
            positional.push_back(arg);
        } else if (arg == "--timeout") {
            options.timeout = positive();
        } else if (arg == "--utc") {
            options.localTime = false;
        } else if (arg == "--hosts") {
            options.hostsFile = value();
        } else if (arg == "--resolve") {
            options.resolve = true;
        } else if (arg == "--keep-days") {
            options.keepDays = positive();
        } else if (arg == "--memory-limit") {
            options.memoryLimitMiB = positive();
            // This check runs after the number is read, so 100 passes positive() and then fails
            // here, below the 256 floor.
            if (options.memoryLimitMiB < CollectorLimits::kLeastMiB)
                fail("--memory-limit needs at least " + std::to_string(CollectorLimits::kLeastMiB) +
                     " (MiB)");
        } else if (arg == "--metrics") {
            options.metricsFile = value();
        } else if (arg == "--journal") {
            options.journal = value();
        } else if (arg == "--help" || arg == "-h") {
            // Help goes to standard output with status 0, unlike a usage error.
            std::cout << usage_;
            std::exit(0);
        } else if (!own(arg)) {
            fail("unknown option " + arg);
        }
    }
}

std::string CollectorCommandLine::value() {
    return args_.value();
}

std::int64_t CollectorCommandLine::positive() {
    return args_.number(1);
}

void CollectorCommandLine::fail(const std::string& message) const {
    usageError(program_, usage_, message);
}

void usageError(const char* program, const char* usage, const std::string& message) {
    std::cerr << program << ": " << message << "\n" << usage;
    std::exit(2);
}

std::string journalPath(const CollectorOptions& options) {
    // An explicit --journal always wins; a server URL without one yields "", meaning no journal.
    if (!options.journal.empty() || flowstore::isFlowStoreUrl(options.store))
        return options.journal;
    // Store "s.db" gives "s.db.journal".
    return options.store + ".journal";
}

BatchWriterOptions writerOptions(const CollectorOptions& options, std::string program,
                                 std::size_t heldFlows) {
    // Fields not named here keep BatchWriterOptions' defaults.
    return {.program = std::move(program),
            .heldFlows = heldFlows,
            .keepDays = options.keepDays,
            .localTime = options.localTime,
            .journal = journalPath(options)};
}

flowstore::HostNames loadHostNames(const CollectorOptions& options) {
    flowstore::HostNames hosts;
    // Without --hosts the result is an empty name set, not an error.
    if (options.hostsFile.empty())
        return hosts;
    std::ifstream in(options.hostsFile);
    if (!in)
        throw std::runtime_error(options.hostsFile + ": cannot open: " + std::strerror(errno));
    hosts.load(in);
    return hosts;
}

}  // namespace flowcollect
