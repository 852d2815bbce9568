/*
 * Tests the tokenizer with a table of single reads, each checked for the token it yields and for
 * where the position ends. Further cases cover ExpectChar, reading at the end, SkipChars, and
 * tokens longer than the buffer.
 */
#include "plugin/zel_simple_parser.h"

#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace {

// Selects the call a case makes: ReadIdent, or ReadUntil with the delimiters "&= \t" used in the
// test body.
enum class Read { Ident, UntilValueDelimiters };

struct ReadCase {
    const char* id;
    const char* text;
    Read read;
    std::optional<std::string> token;  // nullopt: no token
    // The position after the read. A failed ReadIdent still skips whitespace, so "  (eth0" ends at
    // 2 with no token.
    std::size_t offsetAfter;
};

// Only blank, tab, '=' and '&' delimit ReadUntil, so "a\nb" stays one token. "= \t&" is skipped
// whole and gives an empty token at offset 4.
const ReadCase readCases[] = {
    {"Ident.afterBlanks", "  _x1 y", Read::Ident, "_x1", 5},
    {"Ident.digitFirst", "1abc", Read::Ident, std::nullopt, 0},
    {"Ident.punctuation", "  (eth0", Read::Ident, std::nullopt, 2},
    {"Ident.atEnd", "", Read::Ident, std::nullopt, 0},
    {"Ident.allWhitespace", " \t\n\r\a\b\fname", Read::Ident, "name", 11},
    {"Ident.stopsAtComma", "eth0,ppp0", Read::Ident, "eth0", 4},
    {"Until.skipsLeadingDelimiters", "==abc&d", Read::UntilValueDelimiters, "abc", 5},
    {"Until.atEnd", "", Read::UntilValueDelimiters, "", 0},
    {"Until.onlyDelimiters", "= \t&", Read::UntilValueDelimiters, "", 4},
    {"Until.toEnd", "10.1.*.*", Read::UntilValueDelimiters, "10.1.*.*", 8},
    {"Until.stopsAtBlank", "tcp service", Read::UntilValueDelimiters, "tcp", 3},
    {"Until.keepsOtherWhitespace", "a\nb", Read::UntilValueDelimiters, "a\nb", 3},
};

// gtest prints a failing parameter through this overload, so a failure names the case by its id.
void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.id;
}

class TokenRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(TokenRead, GivesTokenAndPosition) {
    const ReadCase& c = GetParam();
    ZEL_SimpleParser parser(c.text);
    const char* token = c.read == Read::Ident ? parser.ReadIdent() : parser.ReadUntil("&= \t");
    if (c.token) {
        ASSERT_NE(token, nullptr);
        EXPECT_EQ(token, *c.token);
    } else {
        EXPECT_EQ(token, nullptr);
    }
    EXPECT_EQ(parser.Offset(), c.offsetAfter);
}

INSTANTIATE_TEST_SUITE_P(Tokenizer, TokenRead, ::testing::ValuesIn(readCases),
                         [](const auto& info) {
                             // gtest allows only letters, digits and underscores in parameter
                             // names, so the dots of the ids become underscores.
                             std::string name = info.param.id;
                             for (char& ch : name)
                                 if (ch == '.')
                                     ch = '_';
                             return name;
                         });

TEST(Tokenizer, ExpectCharAtEndRaisesWithTheCharacter) {
    ZEL_SimpleParser parser("  ");
    try {
        parser.ExpectChar(')');
        FAIL() << "no parse error";
    } catch (const ZEL_ParseError& error) {
        EXPECT_EQ(error.expected(), ')');
    }
}

TEST(Tokenizer, ExpectCharSkipsWhitespaceAndConsumes) {
    ZEL_SimpleParser parser(" \t(x");
    parser.ExpectChar('(');
    EXPECT_EQ(parser.Current(), 'x');
    EXPECT_THROW(parser.ExpectChar(')'), ZEL_ParseError);
    // A failed ExpectChar leaves the position on the character it found.
    EXPECT_EQ(parser.Current(), 'x');
}

TEST(Tokenizer, ReadingAtTheEndStaysAtTheEnd) {
    for (const char* text : {"ab", static_cast<const char*>(nullptr)}) {
        ZEL_SimpleParser parser(text);
        for (int i = 0; i < 5; ++i)
            parser.Advance();
        EXPECT_TRUE(parser.AtEnd());
        // Advance stops at the NUL: two steps reach it for "ab", and the null text starts there.
        EXPECT_EQ(parser.Offset(), text ? 2u : 0u);
        EXPECT_EQ(parser.ReadIdent(), nullptr);
        EXPECT_STREQ(parser.ReadUntil(","), "");
        parser.SkipWhite();
        // To strchr, "\0" is an empty set, and at the end the loop does not run at all.
        parser.SkipChars("\0");
        EXPECT_TRUE(parser.AtEnd());
    }
}

TEST(Tokenizer, SkipCharsStopsAtFirstCharacterOutsideTheSet) {
    ZEL_SimpleParser parser(",,;x");
    parser.SkipChars(",;");
    EXPECT_EQ(parser.Current(), 'x');
}

TEST(Tokenizer, LongTokenIsCutAndTheScanGoesOnPastIt) {
    const std::string longWord(3000, 'a');
    const std::string expected(ZEL_SimpleParser::TokenCapacity, 'a');
    const std::string text = longWord + "&next";
    {
        ZEL_SimpleParser parser(text.c_str());
        EXPECT_EQ(parser.ReadUntil("&"), expected);
        EXPECT_EQ(parser.Current(), '&');
        EXPECT_STREQ(parser.ReadUntil("&"), "next");
    }
    {
        ZEL_SimpleParser parser(text.c_str());
        EXPECT_EQ(parser.ReadIdent(), expected);
        // ReadIdent also consumes all 3000 letters, though it keeps only the first 1023.
        EXPECT_EQ(parser.Offset(), longWord.size());
    }
}

// 1023 letters fill the buffer exactly and leave its last slot for the NUL.
TEST(Tokenizer, TokenOfExactlyTheCapacityIsKeptWhole) {
    const std::string word(ZEL_SimpleParser::TokenCapacity, 'b');
    ZEL_SimpleParser parser(word.c_str());
    EXPECT_EQ(parser.ReadIdent(), word);
    EXPECT_TRUE(parser.AtEnd());
}

}  // namespace
