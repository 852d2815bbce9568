/*
 * Checks CollectorCommandLine through a helper that parses a built argv with two program options
 * and prints every resulting field on one line, so each case compares a single string. A second
 * test runs each bad argument list in a death-test child and matches its standard error and its
 * exit status 2.
 */
#include "suite/collector/collector_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace flowcollect {
namespace {

constexpr const char* kUsage = "usage: collector STORE\n";

// Reads `arguments` with the shared options and two of a program's own, --listen (a value)
// and --active (a number), and tells what was read in one line.
std::string read(std::vector<const char*> arguments) {
    // argv starts with the program name and ends with a null pointer, as main receives it; argc
    // leaves the null out.
    arguments.insert(arguments.begin(), "collector");
    arguments.push_back(nullptr);
    CollectorOptions o;
    std::string listen, active;
    CollectorCommandLine line("collector", kUsage, static_cast<int>(arguments.size()) - 1,
                              const_cast<char**>(arguments.data()));
    // The callback uses the same parser object, so value() and positive() read from where parse
    // stopped.
    line.parse(o, [&](const std::string& arg) {
        if (arg == "--listen")
            listen = line.value();
        else if (arg == "--active")
            active = std::to_string(line.positive());
        else
            return false;
        return true;
    });
    // Every field is printed, even the empty ones, so a changed default shows up against the
    // expected text.
    return "timeout=" + std::to_string(o.timeout) + (o.localTime ? " local" : " utc") +
           " hosts=" + o.hostsFile + (o.resolve ? " resolve" : "") +
           " keep=" + std::to_string(o.keepDays) + " memory=" + std::to_string(o.memoryLimitMiB) +
           " metrics=" + o.metricsFile + " journal=" + o.journal + " listen=" + listen +
           " active=" + active + " store=" + o.store;
}

// Each option appears once as "--opt value" and once as "--opt=value". equals.ipv6 checks that a
// bracketed address with colons stays intact, and store.first puts the store before an option.
TEST(CollectorCommandLine, TakesEveryOptionInBothForms) {
    struct Case {
        const char* id;
        std::vector<const char*> arguments;
        const char* read;
    } cases[] = {
        {"defaults",
         {"s.db"},
         "timeout=60 local hosts= keep=0 memory=512 metrics= journal= listen= active= store=s.db"},
        {"separate",
         {"--timeout", "30", "--utc", "--hosts", "h", "--resolve", "--keep-days", "30",
          "--memory-limit", "300", "--metrics", "m.prom", "--journal", "j", "--listen",
          "0.0.0.0:2055", "--active", "120", "s.db"},
         "timeout=30 utc hosts=h resolve keep=30 memory=300 metrics=m.prom journal=j "
         "listen=0.0.0.0:2055 active=120 store=s.db"},
        {"equals",
         {"--timeout=30", "--utc", "--hosts=h", "--resolve", "--keep-days=30", "--memory-limit=300",
          "--metrics=m.prom", "--journal=j", "--listen=0.0.0.0:2055", "--active=120", "s.db"},
         "timeout=30 utc hosts=h resolve keep=30 memory=300 metrics=m.prom journal=j "
         "listen=0.0.0.0:2055 active=120 store=s.db"},
        {"equals.ipv6",
         {"--listen=[::]:2055", "s.db"},
         "timeout=60 local hosts= keep=0 memory=512 metrics= journal= listen=[::]:2055 active= "
         "store=s.db"},
        {"store.first",
         {"s.db", "--keep-days=1"},
         "timeout=60 local hosts= keep=1 memory=512 metrics= journal= listen= active= store=s.db"},
    };
    // After a failure, the case id is streamed to name the failing case.
    for (const Case& c : cases)
        EXPECT_EQ(read(c.arguments), c.read) << c.id;
}

// The messages come from the argument reader (bad number, missing value, flag with a value) and
// from the parser's own checks (unknown option, memory floor, store count).
TEST(CollectorCommandLine, RefusesWithTheUsageAndStatus2) {
    struct Case {
        const char* id;
        std::vector<const char*> arguments;
        const char* message;
    } cases[] = {
        {"unknown.equals", {"--port=2055", "s.db"}, "unknown option --port"},
        {"shared.bad.number", {"--keep-days=thirty", "s.db"}, "bad --keep-days thirty"},
        {"own.bad.number", {"--active=0", "s.db"}, "bad --active 0"},
        {"own.missing.value", {"s.db", "--listen"}, "--listen needs a value"},
        {"flag.with.value", {"--utc=1", "s.db"}, "--utc takes no value"},
        {"memory.too.little",
         {"--memory-limit=100", "s.db"},
         "--memory-limit needs at least 256 \\(MiB\\)"},
        {"no.store", {"--listen=127.0.0.1:0"}, "one store is needed"},
        {"two.stores", {"a.db", "b.db"}, "one store is needed"},
    };
    for (const Case& c : cases) {
        // The pattern is anchored at both ends and must match all of stderr: program name,
        // message, newline, then the usage. "\\(" escapes the regex parentheses around MiB.
        EXPECT_EXIT(read(c.arguments), testing::ExitedWithCode(2),
                    std::string("^collector: ") + c.message + "\n" + kUsage + "$")
            << c.id;
    }
}

}  // namespace
}  // namespace flowcollect
