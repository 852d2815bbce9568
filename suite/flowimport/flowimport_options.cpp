/*
 * Turns the command line into Options. Operands are gathered in order: the first names the store
 * and the rest are files. Each known option sets one field, and any other option is a usage error.
 */
#include "suite/flowimport/flowimport_options.h"

#include "suite/commandline/option_arguments.h"

namespace flowimport {

using commandline::UsageError;

Options parseOptions(int argc, const char* const* argv) {
    Options o;
    std::vector<std::string> positional;
    commandline::OptionArguments args(argc, argv);
    // Options and operands may come in any order, so an option after the store still takes effect.
    while (args.next()) {
        const std::string& arg = args.name();
        if (!args.isOption()) {
            positional.push_back(arg);
        } else if (arg == "--adapter") {
            o.capture.adapter = args.value();
        } else if (arg == "--timeout") {
            // number(1) reads the value; the cases expect 0 and non-numeric text to be refused as
            // "bad --timeout".
            o.capture.flowTimeoutSeconds = args.number(1);
        } else if (arg == "--utc") {
            o.capture.localTime = false;
        } else if (arg == "--hosts") {
            o.hostsFile = args.value();
        } else if (arg == "--bulk") {
            // No effect: kept so that older scripts still run.
        } else if (arg == "--help" || arg == "-h") {
            o.help = true;
            // Returns before the store check and before reading later arguments, so "-h
            // --nonsense" still gives help.
            return o;
        } else {
            throw UsageError("unknown option " + arg);
        }
    }
    if (positional.empty())
        throw UsageError("a store is needed");
    o.store = positional.front();
    // Every operand after the store is a file, "-" included; with only a store, files stays empty.
    o.files.assign(positional.begin() + 1, positional.end());
    return o;
}

}  // namespace flowimport
