/*
 * Runs single parsed commands against a processor that holds the six-character text "ab\ncd\n",
 * with the current position at -1, the state a failed search leaves. Guarded commands must throw
 * their own RunTimeException texts and leave the text, the window and the position unchanged.
 * Unguarded commands must run, return 0 and set only the expected skip targets.
 */
#include <gtest/gtest.h>

#include "patcher/command_factory.h"
#include "patcher/exception.h"
#include "patcher/processor.h"
#include "patcher/test_files.h"

using namespace patcher;

namespace {

class CommandTest : public TempDirTest {};

}  // namespace

// Every command that needs a found position refuses to run after a search that found nothing,
// with its own texts; nothing of the text or the window changes.
TEST_F(CommandTest, GuardsReportTheirOwnTexts) {
    struct Case {
        const char* line;
        const char* function;
        const char* reason;
        const char* details;
    };
    const char* hasFound = "Previous finding has found nothing.";
    // Some commands share another command's guard texts: nextSymbol reports as toNextLine,
    // prevSymbol as toPrevLine and prevPatchToLine as nextPatchToLine. Only findNext uses a
    // details text of its own.
    const Case cases[] = {
        {"findNext \"a\"", "findNext", "Can't find next string.",
         "Previous finding found nothing."},
        {"setFrom", "setFrom", "Can't set $From.", hasFound},
        {"setTo", "setTo", "Can't set $To.", hasFound},
        {"toLineBegin", "toLineBegin", "Can't move to the begine of the line.", hasFound},
        {"toLineEnd", "toLineEnd", "Can't move to the end of the line.", hasFound},
        {"toNextLine", "toNextLine", "Can't move to the next line.", hasFound},
        {"nextSymbol", "toNextLine", "Can't move to the next line.", hasFound},
        {"toPrevLine", "toPrevLine", "Can't move to the previous line.", hasFound},
        {"prevSymbol", "toPrevLine", "Can't move to the previous line.", hasFound},
        {"insertAfter \"x\"", "insertAfter", "Can't insert string after current position.",
         hasFound},
        {"insertBefore \"x\"", "insertBefore", "Can't insert string before current position.",
         hasFound},
        {"nextPatchToLine", "nextPatchToLine", "Can't move to the next line.", hasFound},
        {"prevPatchToLine", "nextPatchToLine", "Can't move to the next line.", hasFound},
    };
    RunState state;
    Processor processor("in\\", "out\\", std::nullopt, state);
    processor.load(1, write("a.ini", "ab\ncd\n"));
    for (const Case& c : cases) {
        // The window and the miss are reset for each case, so every command starts from from 1, to
        // 4 and position -1, and any change it made would show in the checks that follow.
        processor.setFrom(1);
        processor.setTo(4);
        processor.setCurrentPosition(-1);
        std::string message = "no exception";
        try {
            createScriptFunction(c.line, 7)->run(processor);
        } catch (const Exception& error) {
            message = error.message();
        }
        // The expected text is built with the same line number 7 that was passed to
        // createScriptFunction, and with an empty second detail.
        EXPECT_EQ(message, RunTimeException(7, c.function, c.reason, c.details, "").message())
            << c.line;
        EXPECT_EQ(processor.configText(), "ab\ncd\n") << c.line;
        EXPECT_EQ(processor.from(), 1) << c.line;
        EXPECT_EQ(processor.to(), 4) << c.line;
        EXPECT_EQ(processor.currentPosition(), -1) << c.line;
    }
}

// The commands that steer by the found position, and those without a guard, run after a miss.
TEST_F(CommandTest, UnguardedCommandsRunAfterAMiss) {
    RunState state;
    Processor processor("in\\", "out\\", std::nullopt, state);
    processor.load(1, write("a.ini", "ab\ncd\n"));
    // At position -1 these four commands return 0 and leave the skip target null, so none of them
    // refuses to run or jumps.
    for (const char* line : {"skipIfFound", "exitIfFound", "breakIfFound", "closePatch"}) {
        processor.setCurrentPosition(-1);
        EXPECT_EQ(createScriptFunction(line, 2)->run(processor), 0) << line;
        EXPECT_EQ(state.skipTarget, nullptr) << line;
    }
    // setMaxFromTo widens the window to the whole text, 0 to 6 for the six characters loaded, and
    // sets the skip target to "}".
    createScriptFunction("setMaxFromTo", 3)->run(processor);
    EXPECT_STREQ(state.skipTarget, "}");
    EXPECT_EQ(processor.from(), 0);
    EXPECT_EQ(processor.to(), 6);
    // Each skip target is cleared by hand, so the next check sees only what the next command set.
    state.skipTarget = nullptr;
    createScriptFunction("breakIfNotFound", 4)->run(processor);
    EXPECT_STREQ(state.skipTarget, "not existed command");
    state.skipTarget = nullptr;
    // resetPointer moves the position to from, which is 0. The following breakIfFound therefore
    // sees a hit and sets a target that differs from breakIfNotFound's.
    createScriptFunction("resetPointer", 5)->run(processor);
    EXPECT_EQ(processor.currentPosition(), 0);
    createScriptFunction("breakIfFound", 6)->run(processor);
    EXPECT_STREQ(state.skipTarget, "not exitsted command");
}
