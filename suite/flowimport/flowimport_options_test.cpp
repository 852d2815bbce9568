/*
 * Checks parseOptions against one table of cases. Each parse is rendered as a single line, or
 * "help", or the usage error's text, and compared with what the case expects. The cases cover
 * separate and "=" values, defaults, options after operands, help cutting the parse short, and
 * each kind of refusal.
 */
#include "suite/flowimport/flowimport_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "suite/commandline/option_arguments.h"

namespace flowimport {
namespace {

// What the options read, in one line, or the usage error.
std::string read(std::vector<const char*> arguments) {
    // Cases list only their arguments; a program name is put in front as argv[0], as on a real
    // command line.
    arguments.insert(arguments.begin(), "flowimport");
    try {
        const Options o = parseOptions(static_cast<int>(arguments.size()), arguments.data());
        if (o.help)
            return "help";
        std::string files;
        for (const std::string& f : o.files)
            files += " " + f;
        // Every field goes into the line, so a case fails whenever any field differs. For example,
        // "defaults" pins adapter eth0, timeout 60, local time, no hosts file and no files.
        return "adapter=" + o.capture.adapter +
               " timeout=" + std::to_string(o.capture.flowTimeoutSeconds) +
               (o.capture.localTime ? " local" : " utc") + " hosts=" + o.hostsFile +
               " store=" + o.store + " files:" + files;
    } catch (const commandline::UsageError& e) {
        // A usage error becomes a line of its own, so the exact message is compared too.
        return "error: " + std::string(e.what());
    }
}

TEST(FlowimportOptions, TakesEveryOptionInBothForms) {
    struct Case {
        const char* id;
        std::vector<const char*> arguments;
        const char* read;
    } cases[] = {
        {"defaults", {"s.db"}, "adapter=eth0 timeout=60 local hosts= store=s.db files:"},
        {"separate",
         {"--adapter", "wan0", "--timeout", "30", "--utc", "--hosts", "h", "s.db", "a.csv", "-"},
         "adapter=wan0 timeout=30 utc hosts=h store=s.db files: a.csv -"},
        {"equals",
         {"--adapter=wan0", "--timeout=30", "--utc", "--hosts=h", "s.db", "a.csv"},
         "adapter=wan0 timeout=30 utc hosts=h store=s.db files: a.csv"},
        {"bulk.no.effect",
         {"--bulk", "s.db"},
         "adapter=eth0 timeout=60 local hosts= store=s.db files:"},
        {"after.operands",
         {"s.db", "a.csv", "--timeout=5"},
         "adapter=eth0 timeout=5 local hosts= store=s.db files: a.csv"},
        {"help", {"--help"}, "help"},
        {"help.short", {"-h", "--nonsense"}, "help"},
        {"no.store", {"--utc"}, "error: a store is needed"},
        {"unknown", {"--adapters=x", "s.db"}, "error: unknown option --adapters"},
        {"timeout.zero", {"--timeout=0", "s.db"}, "error: bad --timeout 0"},
        {"timeout.text", {"--timeout", "soon", "s.db"}, "error: bad --timeout soon"},
        {"adapter.missing", {"s.db", "--adapter"}, "error: --adapter needs a value"},
        {"flag.with.value", {"--utc=1", "s.db"}, "error: --utc takes no value"},
        {"bulk.with.value", {"--bulk=yes", "s.db"}, "error: --bulk takes no value"},
    };
    // All cases share one test, so the id is printed with a failure to tell them apart.
    for (const Case& c : cases)
        EXPECT_EQ(read(c.arguments), c.read) << c.id;
}

}  // namespace
}  // namespace flowimport
