/*
 * Reads the flowgen command line into Options in one pass, with each option setting its field as
 * it is met, and then checks combinations that depend on several options. The target can come from
 * a positional argument or from --pcap, so both paths refuse a second one. A missing --start is
 * filled last, from `today` and the chosen profile.
 */
#include "suite/flowgen/flowgen_options.h"

#include <limits>

#include "suite/commandline/option_arguments.h"
#include "suite/flow/stamp.h"

namespace flowgen {

using commandline::UsageError;

Options parseOptions(int argc, const char* const* argv, std::int64_t today) {
    Options o;
    commandline::OptionArguments args(argc, argv);
    while (args.next()) {
        const std::string& arg = args.name();
        if (!args.isOption()) {
            // A second target is refused; the message names an output when --pcap already set it
            // and a store otherwise.
            if (!o.target.empty())
                throw UsageError(o.pcap ? "one output only" : "one store only");
            o.target = arg;
        } else if (arg == "--profile") {
            const std::string name = args.value();
            if (name == "office")
                o.profile.shape = flowstore::TrafficShape::Office;
            else if (name == "internet")
                o.profile.shape = flowstore::TrafficShape::Internet;
            else
                throw UsageError("unknown --profile " + name);
        } else if (arg == "--records") {
            // Values below the given minimum are refused as a usage error, so --records takes 0
            // but not -1.
            o.profile.records = args.number(0);
        } else if (arg == "--days") {
            const long long days = args.number(1);
            // args.number gives a long long, so values above int's range, such as 4294967296, must
            // be refused here before the cast.
            if (days > std::numeric_limits<int>::max())
                throw UsageError("bad --days " + std::to_string(days));
            o.profile.days = static_cast<int>(days);
            o.daysGiven = true;
        } else if (arg == "--start") {
            const std::string text = args.value();
            const auto start = flowstore::parseStamp(text);
            if (!start)
                throw UsageError("bad --start " + text);
            o.profile.start = *start;
            o.startGiven = true;
        } else if (arg == "--seed") {
            o.profile.seed = static_cast<std::uint64_t>(args.number(0));
        } else if (arg == "--hosts-file") {
            o.hostsFile = args.value();
        } else if (arg == "--csv") {
            o.csv = true;
        } else if (arg == "--pcap") {
            // --pcap after a positional target, or given twice, is refused; a positional after
            // --pcap is caught by the check above.
            if (o.pcap || !o.target.empty())
                throw UsageError("one output only");
            o.target = args.value();
            o.pcap = true;
        } else if (arg == "--help" || arg == "-h") {
            // Returns at once, skipping the checks below, so "--help" alone succeeds without a
            // store.
            o.help = true;
            return o;
        } else {
            throw UsageError("unknown option " + arg);
        }
    }
    if (o.target.empty())
        throw UsageError("no store given");
    if (o.pcap && o.csv)
        throw UsageError("--csv and --pcap exclude each other");
    const bool internet = o.profile.shape == flowstore::TrafficShape::Internet;
    // --days is refused for internet traffic even though it would be parsed without error.
    if (internet && o.daysGiven)
        throw UsageError(
            "--days is for office traffic; internet traffic lasts as long as its records");
    if (!o.startGiven)
        o.profile.start = today - std::int64_t{internet ? 1 : o.profile.days} * 86400;
    return o;
}

}  // namespace flowgen
