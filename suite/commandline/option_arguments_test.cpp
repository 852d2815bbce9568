/*
 * Checks the argument reader through a small parser that mimics a program's loop. Each case lists
 * arguments and either the words read from them or the usage error's text. A second test checks
 * repeated value calls and the operand read after them.
 */
#include "suite/commandline/option_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace commandline {
namespace {

// Reads `arguments` as a program with --store (a value), --days (a number of at least 1) and
// --utc (a flag) would, and tells what it read, one word per argument, or the usage error.
std::string read(std::vector<const char*> arguments) {
    // The reader skips argv[0], so a program name is put first.
    arguments.insert(arguments.begin(), "program");
    OptionArguments args(static_cast<int>(arguments.size()), arguments.data());
    std::string seen;
    try {
        while (args.next()) {
            if (!seen.empty())
                seen += ' ';
            // Options it does not know are reported rather than refused, which shows how a short
            // option with "=" is named.
            if (!args.isOption())
                seen += "operand:" + args.name();
            else if (args.name() == "--store")
                seen += "store:" + args.value();
            else if (args.name() == "--days")
                seen += "days:" + std::to_string(args.number(1));
            else if (args.name() == "--utc")
                seen += "utc";
            else
                seen += "unknown:" + args.name();
        }
    } catch (const UsageError& e) {
        // The first error ends the reading and drops the words read before it: in
        // "flag.with.empty.value", "utc" was already added when the next call threw.
        return "error: " + std::string(e.what());
    }
    return seen;
}

TEST(OptionArguments, TakesBothFormsOfAValue) {
    // "double.dash.once" holds because only the first "--" is swallowed; once the options have
    // ended, a later "--" is an operand.
    struct Case {
        const char* id;
        std::vector<const char*> arguments;
        const char* seen;
    } cases[] = {
        {"value.next", {"--store", "a.db"}, "store:a.db"},
        {"value.equals", {"--store=a.db"}, "store:a.db"},
        {"value.equals.holds.equals", {"--store=x=y"}, "store:x=y"},
        {"value.equals.empty", {"--store="}, "store:"},
        {"value.next.starts.with.dash", {"--store", "-"}, "store:-"},
        {"number.next", {"--days", "7"}, "days:7"},
        {"number.equals", {"--days=7"}, "days:7"},
        {"flag", {"--utc"}, "utc"},
        {"operands.between", {"a", "--utc", "b"}, "operand:a utc operand:b"},
        {"dash.is.operand", {"-"}, "operand:-"},
        {"short.keeps.equals", {"-i=eth0"}, "unknown:-i=eth0"},
        {"double.dash.ends.options", {"--utc", "--", "--store=a"}, "utc operand:--store=a"},
        {"double.dash.once", {"--", "--"}, "operand:--"},
        {"value.missing", {"--store"}, "error: --store needs a value"},
        {"number.missing", {"--days"}, "error: --days needs a value"},
        {"number.bad", {"--days=seven"}, "error: bad --days seven"},
        {"number.below", {"--days", "0"}, "error: bad --days 0"},
        {"number.empty", {"--days="}, "error: bad --days "},
        {"number.trailing", {"--days=7d"}, "error: bad --days 7d"},
        {"number.too.large",
         {"--days=99999999999999999999"},
         "error: bad --days 99999999999999999999"},
        {"flag.with.value", {"--utc=yes"}, "error: --utc takes no value"},
        {"flag.with.empty.value", {"--utc=", "a"}, "error: --utc takes no value"},
        {"flag.with.value.last", {"a", "--utc=1"}, "error: --utc takes no value"},
    };
    // The id names the failing case in the message.
    for (const Case& c : cases)
        EXPECT_EQ(read(c.arguments), c.seen) << c.id;
}

TEST(OptionArguments, GivesTheSameValueWhenAskedTwice) {
    const char* arguments[] = {"program", "--store", "a.db", "b"};
    // After value takes "a.db", next must not throw, and it reads "b" as an operand, so the taken
    // value is not read again.
    OptionArguments args(4, arguments);
    ASSERT_TRUE(args.next());
    EXPECT_EQ(args.value(), "a.db");
    EXPECT_EQ(args.value(), "a.db");
    ASSERT_TRUE(args.next());
    EXPECT_EQ(args.name(), "b");
    EXPECT_FALSE(args.isOption());
    // No arguments remain, so next returns false.
    EXPECT_FALSE(args.next());
}

}  // namespace
}  // namespace commandline
