/*
 * Checks loadTextFile against raw bytes written to a temporary file. Every CR LF pair must come
 * back as LF, and a CR not followed by LF must stay. A missing file must give no value and leave
 * errno at ENOENT.
 */
#include "patcher/load_text_file.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "patcher/test_files.h"

using namespace patcher;

namespace {

class LoadTextFileTest : public TempDirTest {};

}  // namespace

TEST_F(LoadTextFileTest, TurnsCrLfIntoLfAndKeepsLoneCarriageReturns) {
    struct Case {
        const char* id;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"empty", "", ""},
        {"noCr", "a\nb", "a\nb"},
        {"crlf", "a\r\nb\r\n", "a\nb\n"},
        {"loneCr", "a\rb\r", "a\rb\r"},
        {"crcrlf", "\r\r\n\r\n", "\r\n\n"},
        {"crAtEnd", "x\r\n\r", "x\n\r"},
        {"large", std::string(100000, 'x') + "\r\n" + std::string(70000, 'y') + "\r\n",
         std::string(100000, 'x') + "\n" + std::string(70000, 'y') + "\n"},
    };
    for (const Case& c : cases) {
        auto text = loadTextFile(write("f.txt", c.bytes));
        ASSERT_TRUE(text.has_value()) << c.id;
        EXPECT_EQ(*text, c.text) << c.id;
        // The large case is 170004 bytes, so the loaded string must have a capacity above 10625.
        EXPECT_GT(text->capacity(), c.bytes.size() / 16) << c.id;
    }
}

TEST_F(LoadTextFileTest, MissingFileSetsErrno) {
    errno = 0;
    EXPECT_FALSE(loadTextFile(path("missing.txt")).has_value());
    EXPECT_EQ(errno, ENOENT);
}
