/*
 * Runs flowgen's option reader over a table of command lines and compares each result, flattened
 * to one line of text, with what is expected. Defaults, both value forms, profiles, outputs and
 * each usage error get a case, against a fixed today, so every default start date is known.
 */
#include "suite/flowgen/flowgen_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "suite/commandline/option_arguments.h"
#include "suite/flow/stamp.h"

namespace flowgen {
namespace {

// What the options read, in one line, or the usage error. Today is 10 Dec 2026.
std::string read(std::vector<const char*> arguments) {
    // parseOptions skips the first argument as the program name, as argv[0] is.
    arguments.insert(arguments.begin(), "flowgen");
    try {
        // Today is fixed at 20261210000000, so default starts are 20261203000000 for office and
        // 20261209000000 for internet.
        const Options o = parseOptions(static_cast<int>(arguments.size()), arguments.data(),
                                       *flowstore::parseStamp("20261210000000"));
        if (o.help)
            return "help";
        // Flags and the hosts file appear only when set, so a case's expected text lists just what
        // it changes.
        return "records=" + std::to_string(o.profile.records) +
               " days=" + std::to_string(o.profile.days) +
               " start=" + flowstore::formatStamp(o.profile.start) +
               " seed=" + std::to_string(o.profile.seed) + (o.csv ? " csv" : "") +
               (o.pcap ? " pcap" : "") +
               (o.profile.shape == flowstore::TrafficShape::Internet ? " internet" : "") +
               (o.hostsFile.empty() ? "" : " hosts=" + o.hostsFile) + " target=" + o.target;
    } catch (const commandline::UsageError& e) {
        // A usage error becomes "error: " plus its message, so failing and passing cases compare
        // the same way.
        return "error: " + std::string(e.what());
    }
}

// Each case pairs an id with the arguments before the target and the text read() should give.
TEST(FlowgenOptions, TakesEveryOptionInBothForms) {
    struct Case {
        const char* id;
        std::vector<const char*> arguments;
        const char* read;
    } cases[] = {
        {"defaults", {"s.db"}, "records=100000 days=7 start=20261203000000 seed=1 target=s.db"},
        {"separate",
         {"--records", "5", "--days", "2", "--start", "20261130000000", "--seed", "9", "s.db"},
         "records=5 days=2 start=20261130000000 seed=9 target=s.db"},
        {"equals",
         {"--records=5", "--days=2", "--start=20261130000000", "--seed=9", "s.db"},
         "records=5 days=2 start=20261130000000 seed=9 target=s.db"},
        {"days.set.default.start",
         {"--days=1", "s.db"},
         "records=100000 days=1 start=20261209000000 seed=1 target=s.db"},
        {"csv",
         {"--csv", "f.csv"},
         "records=100000 days=7 start=20261203000000 seed=1 csv target=f.csv"},
        {"pcap.separate",
         {"--pcap", "c.pcap"},
         "records=100000 days=7 start=20261203000000 seed=1 pcap target=c.pcap"},
        {"pcap.equals",
         {"--records=0", "--pcap=c.pcap"},
         "records=0 days=7 start=20261203000000 seed=1 pcap target=c.pcap"},
        {"internet",
         {"--profile=internet", "--hosts-file", "h.txt", "s.db"},
         "records=100000 days=7 start=20261209000000 seed=1 internet hosts=h.txt target=s.db"},
        {"internet.days",
         {"--profile", "internet", "--days=2", "s.db"},
         "error: --days is for office traffic; internet traffic lasts as long as its records"},
        {"profile.unknown", {"--profile=lan", "s.db"}, "error: unknown --profile lan"},
        {"help", {"--help"}, "help"},
        {"no.store", {"--records=5"}, "error: no store given"},
        {"two.stores", {"a.db", "b.db"}, "error: one store only"},
        {"pcap.and.store", {"a.db", "--pcap=c.pcap"}, "error: one output only"},
        {"csv.and.pcap", {"--csv", "--pcap=c.pcap"}, "error: --csv and --pcap exclude each other"},
        {"records.negative", {"--records=-1", "s.db"}, "error: bad --records -1"},
        {"days.zero", {"--days", "0", "s.db"}, "error: bad --days 0"},
        {"days.past.int", {"--days=4294967296", "s.db"}, "error: bad --days 4294967296"},
        {"start.bad", {"--start=2026", "s.db"}, "error: bad --start 2026"},
        {"seed.missing", {"s.db", "--seed"}, "error: --seed needs a value"},
        {"csv.with.value", {"--csv=yes", "f.csv"}, "error: --csv takes no value"},
        {"unknown", {"--record=5", "s.db"}, "error: unknown option --record"},
    };
    // The case id is printed with any mismatch, to tell which command line failed.
    for (const Case& c : cases)
        EXPECT_EQ(read(c.arguments), c.read) << c.id;
}

}  // namespace
}  // namespace flowgen
