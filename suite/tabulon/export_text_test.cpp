#include "suite/tabulon/export_text.h"

#include <gtest/gtest.h>

namespace {

constexpr const char* kFffd = "\xEF\xBF\xBD";

TEST(ExportText, BytesThatAreNotUtf8AreReplaced) {
    const std::string r = kFffd;
    const struct {
        const char* id;
        std::string text;
        std::string expected;
    } cases[] = {
        {"ascii", "ws-007.office.example", "ws-007.office.example"},
        {"two.three.four", "h\xC3\xB6st \xE2\x82\xAC \xF0\x9F\x98\x80",
         "h\xC3\xB6st \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"latin1", "h\xF6st", "h" + r + "st"},
        {"stray.continuation", "a\x80z", "a" + r + "z"},
        {"cut.at.end", "a\xE2\x82", "a" + r},
        {"cut.in.middle", "a\xE2\x82z", "a" + r + "z"},
        {"overlong.slash", "\xC0\xAF", r + r},
        {"overlong.three", "\xE0\x80\xAF", r + r + r},
        {"surrogate", "\xED\xA0\x80", r + r + r},
        {"past.max", "\xF4\x90\x80\x80", r + r + r + r},
        {"f5", "\xF5\x80", r + r},
        {"highest", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"nul.kept", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tabulon::validUtf8(c.text), c.expected) << c.id;
}

TEST(ExportText, CellsThatWouldBeFormulasAreText) {
    const struct {
        const char* id;
        const char* text;
        const char* expected;
    } cases[] = {
        {"equals", "=HYPERLINK(\"http://x\",\"y\")", "'=HYPERLINK(\"http://x\",\"y\")"},
        {"plus", "+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
        {"minus", "-2+3+cmd", "'-2+3+cmd"},
        {"at", "@SUM(1+1)", "'@SUM(1+1)"},
        {"tab", "\t=1", "'\t=1"},
        {"carriage.return", "\r=1", "'\r=1"},
        {"inside", "a=b", "a=b"},
        {"host", "ws-007.office.example", "ws-007.office.example"},
        {"empty", "", ""},
        {"apostrophe", "'quoted", "'quoted"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tabulon::spreadsheetText(c.text), c.expected) << c.id;
}

}  // namespace
