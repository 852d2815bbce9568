/*
 * Runs one table through isUtf8 and escapeNonUtf8 together, so each input's verdict and its
 * escaped form are checked side by side, and a second table through replaceNonUtf8, where the
 * number of replacements shows how bad bytes are grouped into runs.
 */
#include "suite/flow/utf8_text.h"

#include <gtest/gtest.h>

namespace flowstore {
namespace {

TEST(Utf8Text, TellsWellFormedTextAndShowsTheRestEscaped) {
    const struct {
        const char* id;
        // A string_view with an explicit length lets the nul case keep its embedded zero byte.
        std::string_view text;
        bool utf8;
        // What escapeNonUtf8 must give: valid characters unchanged, each bad byte as a backslash,
        // x and two uppercase hex digits.
        std::string_view shown;
    } cases[] = {
        {"empty", "", true, ""},
        {"ascii", "ws1.lan", true, "ws1.lan"},
        {"two.bytes", "h\xC3\xB6st", true, "h\xC3\xB6st"},
        {"three.bytes", "\xE2\x80\xAF", true, "\xE2\x80\xAF"},
        {"four.bytes", "\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
        {"last.code.point", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
        {"nul", std::string_view("a\0b", 3), true, std::string_view("a\0b", 3)},
        {"never.a.lead", "\xFF\xFE*", false, "\\xFF\\xFE*"},
        {"stray.continuation", "a\x80z", false, "a\\x80z"},
        {"cut.short", "ws\xC3", false, "ws\\xC3"},
        {"lead.then.ascii", "\xC3(", false, "\\xC3("},
        {"overlong.slash", "\xC0\xAF", false, "\\xC0\\xAF"},
        {"overlong.three", "\xE0\x80\xAF", false, "\\xE0\\x80\\xAF"},
        {"surrogate", "\xED\xA0\x80", false, "\\xED\\xA0\\x80"},
        {"beyond.u10ffff", "\xF4\x90\x80\x80", false, "\\xF4\\x90\\x80\\x80"},
        {"good.after.bad", "\xFF\xC3\xB6", false, "\\xFF\xC3\xB6"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isUtf8(c.text), c.utf8) << c.id;
        EXPECT_EQ(escapeNonUtf8(c.text), c.shown) << c.id;
    }
}

constexpr const char* kFffd = "\xEF\xBF\xBD";

TEST(Utf8Text, ReplacesEachMaximalRunOfBadBytesOnce) {
    // Held as std::string so that expected values can be built with +.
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
    // A bad run is the bytes characterLength accepted before failing: in cut.in.middle the lead
    // and one continuation pass, then z fails, so both become one replacement and z stays; a lone
    // continuation byte is always a run of one.
    for (const auto& c : cases)
        EXPECT_EQ(replaceNonUtf8(c.text), c.expected) << c.id;
}

}  // namespace
}  // namespace flowstore
