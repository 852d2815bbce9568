/*
 * Tests script parsing: a table of single lines through createScriptFunction, readQuotedString's
 * missing-quote error, line numbers and comment lines, the line-length limit, large scripts,
 * script files with CR LF, stray CR and NUL or no content, and a random run checking that only the
 * Exception family escapes parsing.
 */
#include "patcher/script.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "patcher/command_factory.h"
#include "patcher/edit_commands.h"
#include "patcher/exception.h"
#include "patcher/quoted_string.h"

using namespace patcher;

namespace {

// What a line turns into: "name" or "name<operand>" or "name<>" for a print without operand,
// or the whole error message.
std::string describe(std::string_view line, int number = 1) {
    try {
        auto command = createScriptFunction(line, number);
        // The name is the command's own, so the table shows which command an alias line becomes,
        // such as nextSymbol as toNextLine.
        std::string text = command->name;
        if (auto* withText = dynamic_cast<SFOneStringOperandAbstractFunction*>(command.get())) {
            text += "<" + withText->operand + ">";
        } else if (auto* print = dynamic_cast<SFPrintString*>(command.get())) {
            text += print->operand ? "<" + *print->operand + ">" : "<>";
        }
        return text;
    } catch (const Exception& error) {
        return "error: " + error.message();
    }
}

// The expected text comes from the same exception type, so the cases do not spell out its message
// format.
std::string parseError(int line, std::string_view text, std::string_view reason) {
    return "error: " + CommandParsingException(line, text, reason).message();
}

}  // namespace

TEST(CommandFactory, TurnsLinesIntoCommands) {
    struct Case {
        const char* id;
        std::string line;
        std::string expected;
    };
    // The error for a command without operands followed by anything but blanks and a comment, as
    // in "{x" or "toNextLinex".
    const std::string noParameters = "This function takes no parameters";
    // A tab after open or save makes the line unknown, while findFirst needs no blank before its
    // quote; findFirst followed by more letters is reported as a missing quote.
    const Case cases[] = {
        {"brace.open", "{", "{"},
        {"brace.close.comment", "} # end", "}"},
        {"brace.trailing", "{x", parseError(1, "{x", noParameters)},
        {"brace.hashRightAfter", "{#", "{"},
        {"open", "open \"a.ini\"", "open<a.ini>"},
        {"open.tab", "open\t\"a.ini\"", parseError(1, "open\t\"a.ini\"", "Unknown function")},
        {"save.tab", "save\t\"a.ini\"", parseError(1, "save\t\"a.ini\"", "Unknown function")},
        {"save", "save   \"out.ini\" trailing words", "save<out.ini>"},
        {"findFirst.noOperand", "findFirst", parseError(1, "findFirst", "'\"' not found")},
        {"findFirst.unclosed", "findFirst \"abc",
         parseError(1, "findFirst \"abc", "'\"' not found")},
        {"findFirst.backslashLast", "findFirst \"abc\\",
         parseError(1, "findFirst \"abc\\", "'\"' not found")},
        {"findFirst.noBlank", "findFirst\"x\"", "findFirst<x>"},
        {"findFirst.extraLetters", "findFirstly \"x\"",
         parseError(1, "findFirstly \"x\"", "'\"' not found")},
        {"findFirst.quoteAfterLetters", "findFirstx\"y\"",
         parseError(1, "findFirstx\"y\"", "'\"' not found")},
        {"escapes", "insertAfter \"a\\\"b\\\\c\\qd\\n\\t\"", "insertAfter<a\"b\\cqd\n\t>"},
        {"emptyOperand", "insertBefore \"\"", "insertBefore<>"},
        {"toNextLine.letter", "toNextLinex", parseError(1, "toNextLinex", noParameters)},
        {"toNextLine.comment", "toNextLine  \t# next", "toNextLine"},
        {"nextSymbol", "nextSymbol", "toNextLine"},
        {"prevSymbol", "prevSymbol", "toPrevLine"},
        {"setMaxFromTo", "setMaxFromTo", "skipIfNotFound"},
        {"breakIfFound", "breakIfFound", "exitIfFound"},
        {"breakIfNotFound", "breakIfNotFound", "exitIfNotFound"},
        {"prevPatchToLine", "prevPatchToLine", "nextPatchToLine"},
        {"print.none", "print", "print<>"},
        {"print.word", "print hello", "print<>"},
        {"print.longerWord", "printer", "print<>"},
        {"print.quoted", "print\"100%\"", "print<100%>"},
        {"print.blanksQuoted", "print \t \"x\\n\"", "print<x\n>"},
        {"print.unclosed", "print \"abc", "error: String must to be finished by '\"'"},
        {"caseSensitive", "Print \"x\"", parseError(1, "Print \"x\"", "Unknown function")},
        {"unknown", "frobnicate", parseError(1, "frobnicate", "Unknown function")},
        {"remove", "remove", "remove"},
        {"openPatch", "openPatch \"p.txt\"", "openPatch<p.txt>"},
        {"setPatchFrom", "setPatchFrom \"[a]\"", "setPatchFrom<[a]>"},
        {"insertPatchAfter.operand", "insertPatchAfter \"x\"",
         parseError(1, "insertPatchAfter \"x\"", noParameters)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(c.line), c.expected) << c.id;
}

TEST(QuotedString, ReportsMissingQuotes) {
    // Leading spaces and tabs are skipped and the text after the closing quote is ignored.
    EXPECT_EQ(readQuotedString(" \t\"a b\" rest"), "a b");
    // The quote has to be the first non-blank character, so "  x\"y\"" fails like a line with no
    // quote at all.
    for (std::string_view bad : {"abc", "", "  x\"y\""}) {
        try {
            readQuotedString(bad);
            ADD_FAILURE() << bad;
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), "String must to be started from '\"'");
        }
    }
}

TEST(ScriptParser, NumbersEveryLineAndSkipsComments) {
    Script script =
        Script::fromText("# comment\n\n  \t# indented comment\n\tfindFirst \"a\"\n  {\n");
    ASSERT_EQ(script.commands().size(), 2u);
    EXPECT_EQ(script.commands()[0]->line, 4);
    EXPECT_STREQ(script.commands()[0]->name, "findFirst");
    EXPECT_EQ(script.commands()[1]->line, 5);

    try {
        Script::fromText("# comment\n\nbogus\n");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), CommandParsingException(3, "bogus", "Unknown function").message());
    }
}

TEST(ScriptParser, ALeadingLineFeedIsNotCounted) {
    Script script = Script::fromText("\n{\n");
    ASSERT_EQ(script.commands().size(), 1u);
    EXPECT_EQ(script.commands()[0]->line, 1);
}

TEST(ScriptParser, LineLengthLimit) {
    // One # and 16382 x make exactly kMaxScriptLine characters, accepted although the line is only
    // a comment, since the length is checked before comments are dropped.
    std::string longest = "#" + std::string(kMaxScriptLine - 1, 'x');
    EXPECT_NO_THROW(Script::fromText(longest + "\n{\n"));
    std::string tooLong = longest + "y";
    try {
        Script::fromText("{\n" + tooLong + "\n");
        FAIL();
    } catch (const Exception& e) {
        // The 16384-character line throws with line -1 and its text cut to the first
        // kMaxScriptLine characters, which is exactly longest.
        EXPECT_EQ(e.message(), CommandParsingException(-1, longest,
                                                       "Task file contains string longer then "
                                                       "MAX_STRING_BUFFER_SIZE bytes.")
                                   .message());
    }
}

TEST(ScriptParser, AcceptsMoreThanAThousandCommands) {
    std::string text;
    // 2500 commands, to show the list has no cap near a thousand.
    for (int i = 0; i < 2500; ++i)
        text += "resetPointer\n";
    EXPECT_EQ(Script::fromText(text).commands().size(), 2500u);
}

class ScriptFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps folders of concurrent test runs apart.
        dir_ = std::filesystem::temp_directory_path() /
               ("qxpather_script_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string write(const std::string& name, const std::string& bytes) {
        // Binary mode writes CR and NUL bytes as given.
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
        return (dir_ / name).string();
    }
    std::filesystem::path dir_;
};

TEST_F(ScriptFile, CrLfScriptParsesLikeLf) {
    Script crlf(write("crlf.cfg", "# c\r\nopen \"a\"\r\n\r\nsave \"b\"\r\n"));
    ASSERT_EQ(crlf.commands().size(), 2u);
    EXPECT_EQ(crlf.commands()[1]->line, 4);
    auto* save = dynamic_cast<SFOneStringOperandAbstractFunction*>(crlf.commands()[1].get());
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->operand, "b");
}

TEST_F(ScriptFile, StrayCarriageReturnsAndNulsAreBlanks) {
    // The length 14 is given because of the NUL; once CR and NUL are blanks the line reads as
    // toNextLine followed by blanks and a comment.
    Script script(write("cr.cfg", std::string("toNextLine\r\x00#\n", 14)));
    EXPECT_EQ(script.commands().size(), 1u);
}

TEST_F(ScriptFile, EmptyOrMissingScriptIsAnAccessError) {
    std::string empty = write("empty.cfg", "");
    try {
        Script s(empty);
        FAIL();
    } catch (const Exception& e) {
        // An empty file is rejected although it was read, and its message carries errno 0.
        EXPECT_EQ(e.message(), "Access error to the file: '" + empty + "'. Error#0 (Success)");
    }
    try {
        Script s(empty + ".missing");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), "Access error to the file: '" + empty +
                                   ".missing'. Error#2 (No such file or directory)");
    }
}

// Whatever a script line holds, parsing it gives a command or one of the family's errors.
TEST(CommandFactory, RandomLinesNeverEscapeTheErrorFamily) {
    // Fragments of names, quotes, escapes, blanks, comment signs and a 0xff byte, joined at
    // random.
    const std::string pieces[] = {"findFirst", "open ", "print",      "{",           "}",
                                  "\"",        "\\",    "\\\"",       " ",           "\t",
                                  "#",         "x",     "toNextLine", "insertAfter", "setMaxFromTo",
                                  "\\n",       "\xff",  "save "};
    // A fixed seed makes every run try the same lines.
    std::mt19937 random(11);
    for (int round = 0; round < 20000; ++round) {
        std::string line;
        int count = static_cast<int>(random() % 6);
        for (int i = 0; i < count; ++i)
            line += pieces[random() % std::size(pieces)];
        // Leading blanks are dropped and blank or comment lines skipped, as parse does, so only
        // lines parse would pass on are tried.
        line = line.substr(line.find_first_not_of(" \t") == std::string::npos
                               ? line.size()
                               : line.find_first_not_of(" \t"));
        if (line.empty() || line[0] == '#')
            continue;
        try {
            // An Exception is accepted; any other exception leaves the test and fails it.
            auto command = createScriptFunction(line, round);
            EXPECT_NE(command->name, nullptr);
            EXPECT_EQ(command->line, round);
        } catch (const Exception&) {
        }
    }
}
