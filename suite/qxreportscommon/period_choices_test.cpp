/*
 * Checks all five period choices at stamps placed on calendar edges, and that malformed stamps
 * give no choices.
 */
#include "suite/qxreportscommon/period_choices.h"

#include <gtest/gtest.h>

namespace {

TEST(PeriodChoices, CalendarDaysAndMonthsAroundTheirEdges) {
    const char* open = "22220101000000";
    // Each case crosses an edge: the last hour reaching into the previous year, yesterday being a
    // leap day, the week running back into the previous year, and a stamp at 23:59:59 whose last
    // hour starts at 22:59:00 because seconds are dropped.
    const struct {
        const char* id;
        const char* now;
        // last hour, today, yesterday, last 7 days (from), this month (from, to)
        const char* lastHour;
        const char* today;
        const char* tomorrow;
        const char* yesterday;
        const char* weekFrom;
        const char* monthFrom;
        const char* monthTo;
    } cases[] = {
        {"plain", "20261214093517", "20261214083500", "20261214000000", "20261215000000",
         "20261213000000", "20261208000000", "20261201000000", "20270101000000"},
        {"year.start", "20270101003000", "20261231233000", "20270101000000", "20270102000000",
         "20261231000000", "20261226000000", "20270101000000", "20270201000000"},
        {"leap.day", "20280301120000", "20280301110000", "20280301000000", "20280302000000",
         "20280229000000", "20280224000000", "20280301000000", "20280401000000"},
        {"month.end", "20260131235959", "20260131225900", "20260131000000", "20260201000000",
         "20260130000000", "20260125000000", "20260101000000", "20260201000000"},
    };
    for (const auto& c : cases) {
        const auto choices = qxreports::periodChoices(c.now);
        // ASSERT ends the test at the first case without exactly five choices, before they are
        // indexed.
        ASSERT_EQ(choices.size(), 5u) << c.id;
        EXPECT_EQ(choices[0].label, "Last hour") << c.id;
        EXPECT_EQ(choices[0].from, c.lastHour) << c.id;
        EXPECT_EQ(choices[0].to, open) << c.id;
        // "Today" runs to tomorrow's midnight and "Yesterday" ends at today's, so the two ranges
        // meet without a gap.
        EXPECT_EQ(choices[1].from, c.today) << c.id;
        EXPECT_EQ(choices[1].to, c.tomorrow) << c.id;
        EXPECT_EQ(choices[2].from, c.yesterday) << c.id;
        EXPECT_EQ(choices[2].to, c.today) << c.id;
        EXPECT_EQ(choices[3].from, c.weekFrom) << c.id;
        EXPECT_EQ(choices[3].to, open) << c.id;
        EXPECT_EQ(choices[4].from, c.monthFrom) << c.id;
        EXPECT_EQ(choices[4].to, c.monthTo) << c.id;
    }
    // A stamp with dashes fails the 14-digit check; month 13 fails the range check.
    EXPECT_TRUE(qxreports::periodChoices("2026-12-14").empty());
    EXPECT_TRUE(qxreports::periodChoices("20261314000000").empty());
}

}  // namespace
