#include "suite/collector/collector_command_line.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <vector>

#include "suite/collector/collector_limits.h"
#include "suite/flowstore/flow_store.h"

namespace flowcollect {

CollectorCommandLine::CollectorCommandLine(const char* program, const char* usage, int argc,
                                           char** argv)
    : program_(program), usage_(usage), argc_(argc), argv_(argv) {}

void CollectorCommandLine::parse(CollectorOptions& options,
                                 const std::function<bool(const std::string&)>& own) {
    std::vector<std::string> positional;
    for (at_ = 1; at_ < argc_; ++at_) {
        const std::string arg = argv_[at_];
        if (arg == "--timeout") {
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
            if (options.memoryLimitMiB < CollectorLimits::kLeastMiB)
                fail("--memory-limit needs at least " + std::to_string(CollectorLimits::kLeastMiB) +
                     " (MiB)");
        } else if (arg == "--metrics") {
            options.metricsFile = value();
        } else if (arg == "--journal") {
            options.journal = value();
        } else if (arg == "--help" || arg == "-h") {
            std::cout << usage_;
            std::exit(0);
        } else if (arg.size() > 1 && arg[0] == '-') {
            if (!own(arg))
                fail("unknown option " + arg);
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 1)
        fail("one store is needed");
    options.store = positional.front();
}

std::string CollectorCommandLine::value() {
    const std::string option = argv_[at_];
    if (at_ + 1 >= argc_)
        fail(option + " needs a value");
    return argv_[++at_];
}

std::int64_t CollectorCommandLine::positive() {
    const std::string option = argv_[at_];
    const std::string text = value();
    char* end = nullptr;
    const long long number = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || number <= 0)
        fail("bad " + option + " " + text);
    return number;
}

void CollectorCommandLine::fail(const std::string& message) const {
    usageError(program_, usage_, message);
}

void usageError(const char* program, const char* usage, const std::string& message) {
    std::cerr << program << ": " << message << "\n" << usage;
    std::exit(2);
}

std::string journalPath(const CollectorOptions& options) {
    if (!options.journal.empty() || flowstore::isFlowStoreUrl(options.store))
        return options.journal;
    return options.store + ".journal";
}

flowstore::HostNames loadHostNames(const CollectorOptions& options) {
    flowstore::HostNames hosts;
    if (options.hostsFile.empty())
        return hosts;
    std::ifstream in(options.hostsFile);
    if (!in)
        throw std::runtime_error(options.hostsFile + ": cannot open: " + std::strerror(errno));
    hosts.load(in);
    return hosts;
}

}  // namespace flowcollect
