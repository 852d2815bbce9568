/*
 * Checks that each backslash becomes exactly one slash, and that a path without backslashes and
 * the empty path come back unchanged.
 */
#include "platform/native_path.h"

#include <gtest/gtest.h>

TEST(NativePath, BackslashesBecomeSlashes) {
    EXPECT_EQ(platform::nativePath("./tests\\\\a.cfg"), "./tests//a.cfg");
    EXPECT_EQ(platform::nativePath("plain/path"), "plain/path");
    EXPECT_EQ(platform::nativePath(""), "");
}
