/*
 * Tests Patch on files written to a temporary directory: text-mode loading with CR and NUL
 * blanked, how setFrom and setTo search, the line steps of To, and the exception messages.
 * Messages are compared through messageOf against a RunTimeException built from the expected
 * fields.
 */
#include "patcher/patch.h"

#include <gtest/gtest.h>

#include <functional>

#include "patcher/exception.h"
#include "patcher/test_files.h"

using namespace patcher;

namespace {

class PatchTest : public TempDirTest {
  protected:
    Patch load(const std::string& bytes) { return Patch(write("patch.txt", bytes), 4); }
};

// Returns the message of the Exception the action throws, or "no exception" when it returns
// normally.
std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.message();
    }
    return "no exception";
}

}  // namespace

TEST_F(PatchTest, LoadsInTextModeWithBlanksForCrAndNul) {
    // The length 10 keeps the embedded NUL in the string; CR LF becomes LF on load, and the lone
    // CR and the NUL become blanks.
    Patch patch = load(std::string("a\r\nb\rc\0d\r\n", 10));
    EXPECT_EQ(patch.text(), "a\nb c d\n");
    EXPECT_EQ(patch.from(), 0);
    EXPECT_EQ(patch.to(), 8);
    EXPECT_EQ(patch.windowText(1), "a\nb c d\n");
}

TEST_F(PatchTest, WindowBetweenTwoOccurrencesOfAMarker) {
    Patch patch = load("head\n#--\nx=1\ny=2\n#--\ntail\n");
    patch.setFrom("#--", 1);
    patch.setTo("#--", 1);
    // From is 5 and To is 17, the two markers, so the window ends just before the second one.
    EXPECT_EQ(patch.windowText(1), "#--\nx=1\ny=2\n");
    patch.toNextLine();
    EXPECT_EQ(patch.windowText(1), "#--\nx=1\ny=2\n#--\n");
    patch.toNextLine();
    patch.toNextLine();
    // The second step moves To from 21 past the LF at 25 to 26, the text's end, and the third
    // leaves it there.
    EXPECT_EQ(patch.to(), static_cast<int>(patch.text().size()));
}

TEST_F(PatchTest, SetFromAlwaysSearchesFromTheStart) {
    Patch patch = load("ab ab ab");
    patch.setFrom("b a", 1);
    EXPECT_EQ(patch.from(), 1);
    patch.setFrom("ab", 1);
    EXPECT_EQ(patch.from(), 0);
    patch.setTo("ab", 1);  // never the occurrence at From itself
    EXPECT_EQ(patch.to(), 3);
}

TEST_F(PatchTest, ToBeforeFromIsAnEmptyWindow) {
    Patch patch = load("abc\nxyz\n");
    patch.setFrom("c", 1);
    patch.setTo("x", 1);
    patch.setFrom("z", 1);
    EXPECT_GT(patch.from(), patch.to());
    EXPECT_EQ(patch.windowText(1), "");
}

TEST_F(PatchTest, ErrorsNameTheOperationAndTheObject) {
    Patch patch = load("abc");
    EXPECT_EQ(
        messageOf([&] { patch.setFrom("zz", 9); }),
        RunTimeException(9, "setPatchFrom", "Can't set variable From", "String not found", "zz")
            .message());
    EXPECT_EQ(messageOf([&] { patch.setTo("a", 9); }),
              RunTimeException(9, "setPatchTo", "Can't set variable To", "String not found", "a")
                  .message());
    std::string missing = path("missing.txt");
    EXPECT_EQ(messageOf([&] { Patch p(missing, 2); }),
              RunTimeException(2, "openPatch", "Can't get size of the file",
                               "No such file or directory", missing)
                  .message());
}
