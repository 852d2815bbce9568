/*
 * Checks parseCommandLine case by case through a one-line summary of its result. It also tests
 * normalizeDirectory on its own and runPatcher's console output when the program is started with
 * no arguments at all.
 */
#include "patcher/command_line.h"

#include <gtest/gtest.h>

#include "patcher/driver.h"

using namespace patcher;

namespace {

// Starts with "usage;" when showUsage is set and ends with "exit 1" when no parameters come back,
// so one string shows both fields. The directories are bracketed so that their trailing
// backslashes stay visible.
std::string describe(const std::vector<std::string_view>& arguments) {
    CommandLine line = parseCommandLine(arguments);
    std::string text = line.showUsage ? "usage;" : "";
    if (!line.parameters)
        return text + "exit 1";
    const RunParameters& p = *line.parameters;
    return text + (p.checkSignatures ? "-s " : "") + p.configFile + " [" + p.inputPath + "] [" +
           p.outputPath + "] " + (p.logFile ? *p.logFile : "<none>");
}

}  // namespace

TEST(CommandLine, ReadsArgumentsByCountAndOption) {
    struct Case {
        const char* id;
        std::vector<std::string_view> arguments;
        std::string expected;
    };
    // fiveIgnoresBoth shows that count - next must be exactly 4 for a log file to be read.
    // optionThree shows that -s followed by two names falls short of the three arguments required
    // after the option.
    const Case cases[] = {
        {"none", {}, "usage;exit 1"},
        {"two", {"a", "b"}, "usage;exit 1"},
        {"six", {"a", "b", "c", "d", "e", "f"}, "usage;exit 1"},
        {"testRun", {"?t"}, "usage;tests/test1.cfg [./tests/] [./tests/] log.txt"},
        {"testRunLonger", {"?tx"}, "usage;tests/test1.cfg [./tests/] [./tests/] log.txt"},
        {"questionOnly", {"?"}, "usage;exit 1"},
        {"three", {"s.cfg", "in", "out"}, "s.cfg [in\\] [out\\] <none>"},
        {"four", {"s.cfg", "in", "out", "l.txt"}, "s.cfg [in\\] [out\\] l.txt"},
        {"fiveIgnoresBoth", {"s.cfg", "in", "out", "l.txt", "x"}, "s.cfg [in\\] [out\\] <none>"},
        {"optionFive", {"-s", "s.cfg", "in", "out", "l.txt"}, "-s s.cfg [in\\] [out\\] l.txt"},
        {"optionFour", {"-s", "s.cfg", "in", "out"}, "-s s.cfg [in\\] [out\\] <none>"},
        {"optionWithLetters", {"-sx", "s.cfg", "in", "out"}, "-s s.cfg [in\\] [out\\] <none>"},
        {"optionThree", {"-s", "s.cfg", "in"}, "usage;exit 1"},
        {"quotedBackslash", {"s.cfg", "C:\\in\\\"", "out\\"}, "s.cfg [C:\\in\\] [out\\] <none>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(c.arguments), c.expected) << c.id;
}

TEST(CommandLine, NormalizesDirectories) {
    EXPECT_EQ(normalizeDirectory("dir"), "dir\\");
    EXPECT_EQ(normalizeDirectory("dir\\"), "dir\\");
    EXPECT_EQ(normalizeDirectory("dir\\\""), "dir\\");
    EXPECT_EQ(normalizeDirectory("dir\""), "dir\\");
    EXPECT_EQ(normalizeDirectory(""), "\\");
}

TEST(CommandLine, AProgramStartedWithoutArgumentsPrintsTheUsage) {
    // argc is 0 with a null-terminated array, so runPatcher passes no arguments, parseCommandLine
    // sees a count of 0, and the run ends with 1 after the usage.
    char* noArguments[] = {nullptr};
    ::testing::internal::CaptureStdout();
    const int code = runPatcher(0, noArguments);
    // The version field prints empty, so the header line ends in a space before its line break.
    std::string expected = "Start config file patcher. Version: \n";
    for (std::string_view line : kUsageLines)
        expected += std::string(line) + "\n";
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), expected);
    EXPECT_EQ(code, 1);
}
