#include "signedfile/checksum.h"

#include <gtest/gtest.h>

using signedfile::checksum;

TEST(Checksum, OnlySignificantCharactersCount) {
    EXPECT_EQ(checksum(""), 0);
    EXPECT_EQ(checksum(" \t\r\n\x01\x7f"), checksum("\x7f"));
    EXPECT_EQ(checksum("\x80\xff\xa0"), 0);  // bytes of 128 and more do not count
    EXPECT_EQ(checksum("a = b\r\n  c\n"), checksum("a=b\nc"));
}

TEST(Checksum, DependsOnOrderAndEveryCharacter) {
    EXPECT_NE(checksum("ab"), checksum("ba"));
    EXPECT_NE(checksum("abc"), checksum("abd"));
    EXPECT_NE(checksum("abc"), checksum("abcc"));
    EXPECT_NE(checksum("!"), 0);
}

TEST(Checksum, RunningSumEqualsWholeSum) {
    signedfile::Checksum sum;
    sum.add("key = va");
    sum.add("lue\n");
    EXPECT_EQ(sum.value(), checksum("key = value\n"));
}
