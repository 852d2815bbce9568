/*
 * Checks the exact message text of each error kind, the cut to kMaxMessageText, and how getMessage
 * fits a message into small buffers.
 */
#include "patcher/exception.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

using namespace patcher;

TEST(ExceptionMessage, FormatsEachKindWhole) {
    struct Case {
        const char* id;
        std::string message;
        std::string expected;
    };
    // The parsing cases show that text after the first line break is dropped from the message and
    // that a line number of -1 is printed as is.
    const Case cases[] = {
        {"plain", Exception("String must to be started from '\"'").message(),
         "String must to be started from '\"'"},
        {"runtime.emptyDetail2",
         RunTimeException(7, "setFrom", "Can't set $From.", "Previous finding has found nothing.",
                          "")
             .message(),
         "Run time exception at string #7! Function: setFrom\n Reason: 'Can't set $From.'\n"
         "\t\tDetails: 'Previous finding has found nothing.' ''."},
        {"fileio.missing", FileIOException("scripts\\a.cfg", ENOENT).message(),
         "Access error to the file: 'scripts\\a.cfg'. Error#2 (No such file or directory)"},
        {"parsing.cutAtLineEnd",
         CommandParsingException(3, "toNextLinex\nrest", "This function takes no parameters")
             .message(),
         "Parsing command error. Line#3\n In string 'toNextLinex'\n\t\tReason: 'This function "
         "takes no parameters'."},
        {"parsing.noLine", CommandParsingException(-1, "abc", "why").message(),
         "Parsing command error. Line#-1\n In string 'abc'\n\t\tReason: 'why'."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.message, c.expected) << c.id;
}

TEST(ExceptionMessage, LongTextsAreCutToTheBufferSize) {
    // 40000 characters exceed the limit in each field and again in the joined message, so both
    // cuts are exercised and the message's prefix still survives.
    std::string huge(40000, 'x');
    EXPECT_EQ(Exception(huge).message().size(), kMaxMessageText);
    std::string message = RunTimeException(1, huge, huge, huge, huge).message();
    EXPECT_EQ(message.size(), kMaxMessageText);
    EXPECT_TRUE(message.starts_with("Run time exception at string #1! Function: xxx"));
}

TEST(ExceptionMessage, GetMessageTerminatesWithinTheCallersBuffer) {
    // Eight bytes hold seven characters and the terminator, so the copied message stops at "Run
    // tim".
    char buffer[8];
    RunTimeException(1, "f", "r", "d", "").getMessage(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "Run tim");
    // Calling through a base reference checks that getMessage uses the derived message().
    const Exception& base = FileIOException("p", 2);
    char whole[200];
    base.getMessage(whole, sizeof whole);
    EXPECT_STREQ(whole, "Access error to the file: 'p'. Error#2 (No such file or directory)");
}
