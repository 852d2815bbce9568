/*
 * Checks that parseStamp accepts exactly fourteen digits naming a real calendar second and returns
 * its seconds since the epoch, refusing everything else; that formatStamp gives back the same
 * digits; and that parseTimeText also takes a dashed form with a space.
 */
#include "suite/flow/stamp.h"

#include <gtest/gtest.h>

namespace flowstore {
namespace {

TEST(Stamp, ReadsRealDatesAndRefusesTheRest) {
    struct Case {
        const char* id;
        const char* text;
        // Empty means the text must be refused; last.second.of.day is 23*3600 + 59*60 + 59 =
        // 86399.
        std::optional<std::int64_t> seconds;
    } cases[] = {
        {"epoch", "19700101000000", 0},
        {"last.second.of.day", "19700101235959", 86399},
        {"leap.day", "20000229120000", 951825600},
        {"open.end", "22220101000000", 7952342400},
        {"no.leap.1900", "19000229000000", std::nullopt},
        {"month.13", "20261301000000", std::nullopt},
        {"day.0", "20260100000000", std::nullopt},
        {"april.31", "20260431000000", std::nullopt},
        {"hour.24", "20260101240000", std::nullopt},
        {"minute.60", "20260101006000", std::nullopt},
        {"short", "2026010100000", std::nullopt},
        {"long", "202601010000000", std::nullopt},
        {"letter", "2026010100000x", std::nullopt},
        {"sign", "+2026010100000", std::nullopt},
        {"empty", "", std::nullopt},
    };
    // The id streamed after each check names the failing case.
    for (const Case& c : cases)
        EXPECT_EQ(parseStamp(c.text), c.seconds) << c.id;
}

TEST(Stamp, FormatsWhatItReads) {
    for (const char* text :
         {"19700101000000", "20000229120000", "20261231235959", "22220101000000"})
        EXPECT_EQ(formatStamp(*parseStamp(text)), text);
}

TEST(Stamp, TimeTextTakesTheDisplayFormToo) {
    EXPECT_EQ(parseTimeText("2026-03-04 05:06:07"), parseStamp("20260304050607"));
    EXPECT_EQ(parseTimeText("20260304050607"), parseStamp("20260304050607"));
    // A T between date and time is refused, and the dashed form still checks the calendar.
    EXPECT_EQ(parseTimeText("2026-03-04T05:06:07"), std::nullopt);
    EXPECT_EQ(parseTimeText("2026-02-30 05:06:07"), std::nullopt);
}

}  // namespace
}  // namespace flowstore
