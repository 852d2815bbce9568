// The command line that flowcollect and flowcapture share: the options both take (--timeout,
// --utc, --hosts, --resolve, --keep-days, --memory-limit, --metrics, --journal, --help) and
// their one store argument. Every option takes its value as "--opt value" or "--opt=value". A
// usage error prints the program's usage and ends it with status 2.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "suite/collector/flow_batch_writer.h"
#include "suite/commandline/option_arguments.h"
#include "suite/flow/host_names.h"

namespace flowcollect {

struct CollectorOptions {
    std::int64_t timeout = 60;
    bool localTime = true;
    std::string hostsFile;
    bool resolve = false;
    std::int64_t keepDays = 0;
    std::int64_t memoryLimitMiB = 512;  // CollectorLimits
    std::string metricsFile;            // Prometheus text, rewritten every few seconds
    std::string journal;                // "": beside a store file, none for a server
    std::string store;
};

class CollectorCommandLine {
  public:
    CollectorCommandLine(const char* program, const char* usage, int argc, char** argv);

    // Fills `options` from the shared options and the store argument; hands every other
    // option to `own`, which returns false for one it does not know.
    void parse(CollectorOptions& options, const std::function<bool(const std::string&)>& own);

    // For `own`: the value after the current option, or that value as a number above 0.
    std::string value();
    std::int64_t positive();

    [[noreturn]] void fail(const std::string& message) const;

  private:
    void readArguments(CollectorOptions& options,
                       const std::function<bool(const std::string&)>& own,
                       std::vector<std::string>& positional);

    const char* program_;
    const char* usage_;
    commandline::OptionArguments args_;
};

// Prints `message` and the usage on the error stream and ends the program with status 2.
[[noreturn]] void usageError(const char* program, const char* usage, const std::string& message);

// Where flows the store cannot take are kept: --journal, else STORE.journal beside a store
// file; "" (none) for a store on a server without --journal.
std::string journalPath(const CollectorOptions& options);

// The batch writer's options that the command line sets, for `program` holding at most
// `heldFlows` flows for the store.
BatchWriterOptions writerOptions(const CollectorOptions& options, std::string program,
                                 std::size_t heldFlows);

// The names of the hosts file the options name (none when they name none). Throws
// std::runtime_error when it cannot be read.
flowstore::HostNames loadHostNames(const CollectorOptions& options);

}  // namespace flowcollect
