/*
 * Tests the stamp conversions with two tables of chosen values, leap-year checks, and round trips
 * over every day up to the open end and over every second of a few days. referenceStamp works out
 * each expected stamp with std::chrono's calendar, so the round trips do not take their expected
 * text from the code under test. Each refused input is also checked to leave the output value as
 * it was.
 */
#include "plugin/date_time_stamp.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace {

// One second as a fraction of a day.
constexpr double Sec = 1.0 / 86400.0;
// 29 February 2004 counted from 30 December 1899.
constexpr double LeapDay2004 = 38046.0;
// 31 December 2221.
constexpr double LastDayBeforeOpenEnd = 117609.0;

// The stamp of a whole-second value, worked out with the standard library's calendar, as an
// independent check of the conversion.
std::string referenceStamp(long day, int secondOfDay) {
    using namespace std::chrono;
    // Value 0 is 30 December 1899, so adding the day count to that date gives the civil date of
    // the value.
    const year_month_day date{sys_days{1899y / December / 30} + days{day}};
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02u%02u%02d%02d%02d", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), secondOfDay / 3600,
                  secondOfDay / 60 % 60, secondOfDay % 60);
    return text;
}

struct ToStampCase {
    const char* id;
    double value;
    const char* stamp;
};

// millisecondsDropped shows truncation, since 86399.999 seconds is still 23:59:59.
// halfMillisecondBelowSecond shows the rounding to whole milliseconds first, which lifts a value
// 0.4 ms short of 12:30:00 onto it. justBelowFarFuture is written as its own date, because only
// values at or above FarFutureDate get the fixed stamp.
const ToStampCase toStampCases[] = {
    {"zero", 0.0, "18991230000000"},
    {"noon", 0.5, "18991230120000"},
    {"leapDay", LeapDay2004 + 45000 * Sec, "20040229123000"},
    {"millisecondsDropped", 86399.999 / 86400.0, "18991230235959"},
    {"halfMillisecondBelowSecond", (45000 - 0.0004) * Sec, "18991230123000"},
    {"lastSecondBeforeOpenEnd", LastDayBeforeOpenEnd + 86399 * Sec, "22211231235959"},
    {"firstInstantOf2222", FarFutureThreshold, "22220101000000"},
    {"justBelowFarFuture", FarFutureDate - Sec, "46371125235959"},
    {"farFuture", FarFutureDate, "22220101000000"},
    {"beyondFarFuture", 2e9, "22220101000000"},
    {"infinity", std::numeric_limits<double>::infinity(), "22220101000000"},
    {"negativeCountsBackward", -0.25, "18991229180000"},
    {"firstDayOfCalendar", -693593.0, "00010101000000"},
    {"beforeCalendar", -1e9, "00010101000000"},
    {"notANumber", std::numeric_limits<double>::quiet_NaN(), "00010101000000"},
};

TEST(DateTimeToStamp, Table) {
    for (const ToStampCase& c : toStampCases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(DateTimeToStamp(c.value), c.stamp);
    }
}

struct FromStampCase {
    const char* id;
    std::string_view stamp;
    bool ok;
    double value;  // when ok
};

// lastDayOfCalendar lies past FarFutureThreshold and so reads back as FarFutureDate. nulInside
// holds fourteen bytes, but its text ends at the NUL after eight. In signInYear '-' counts as -3,
// so the year is -2996, which wraps to 62540 and is refused as above 9999.
const FromStampCase fromStampCases[] = {
    {"leapDay", "20040229123000", true, LeapDay2004 + 45000 * Sec},
    {"zero", "18991230000000", true, 0.0},
    {"beforeZero", "18991229180000", true, -0.25},
    {"firstDayOfCalendar", "00010101000000", true, -693593.0},
    {"openEnd", "22220101000000", true, FarFutureDate},
    {"lastDayOfCalendar", "99991231235959", true, FarFutureDate},
    {"lastSecondBeforeOpenEnd", "22211231235959", true, LastDayBeforeOpenEnd + 86399 * Sec},
    {"longerTextReadByFirstFourteen", "20040229123000999", true, LeapDay2004 + 45000 * Sec},
    {"second60", "22211231235960", false, 0},
    {"minute60", "20040229126000", false, 0},
    {"hour24", "20040229240000", false, 0},
    {"month0", "20040029000000", false, 0},
    {"month13", "20041329000000", false, 0},
    {"day0", "20040200000000", false, 0},
    {"april31", "20040431000000", false, 0},
    {"year0", "00000101000000", false, 0},
    {"sevenCharacters", "2004022", false, 0},
    {"eightCharacters", "20040229", false, 0},
    {"thirteenCharacters", "2004022912300", false, 0},
    {"empty", "", false, 0},
    {"nulInside",
     std::string_view("20040229\0"
                      "123000",
                      14),
     false, 0},
    {"letters", "2004022912300x", false, 0},
    {"signInYear", "-00402291230000", false, 0},
};

TEST(StampToDateTime, Table) {
    for (const FromStampCase& c : fromStampCases) {
        SCOPED_TRACE(c.id);
        // A refused stamp must leave this sentinel untouched.
        double value = 42.25;
        EXPECT_EQ(StampToDateTime(c.stamp, value), c.ok);
        EXPECT_EQ(value, c.ok ? c.value : 42.25);
    }
}

TEST(StampToDateTime, LeapYears) {
    const struct {
        const char* year;
        bool leap;
    } years[] = {{"1600", true}, {"1900", false}, {"2000", true}, {"2003", false},
                 {"2004", true}, {"2100", false}, {"2220", true}, {"9996", true}};
    for (const auto& y : years) {
        SCOPED_TRACE(y.year);
        double value = -1.0;
        // A stamp for 29 February parses only in a leap year.
        EXPECT_EQ(StampToDateTime(std::string(y.year) + "0229000000", value), y.leap);
        // The second after 28 February 23:59:59, for years below the open end.
        if (std::string_view(y.year) >= "2222")
            continue;
        EXPECT_TRUE(StampToDateTime(std::string(y.year) + "0228235959", value));
        // One second after 28 February 23:59:59 must be 29 February in a leap year and 1 March
        // otherwise.
        EXPECT_EQ(DateTimeToStamp(value + Sec),
                  std::string(y.year) + (y.leap ? "0229" : "0301") + "000000");
    }
}

TEST(StampToDateTime, FarFutureStampReadsBackAsFarFutureDate) {
    double value = 0.0;
    // FarFutureDate is written as 22220101000000, which lies at the threshold and so maps back to
    // FarFutureDate.
    ASSERT_TRUE(StampToDateTime(DateTimeToStamp(FarFutureDate), value));
    EXPECT_EQ(value, FarFutureDate);
}

// Converts one whole-second value to a stamp and back, checking the stamp on the way.
void expectRoundTrip(long day, int secondOfDay) {
    const double value = static_cast<double>(day) + secondOfDay * Sec;
    const std::string stamp = DateTimeToStamp(value);
    ASSERT_EQ(stamp, referenceStamp(day, secondOfDay))
        << "day " << day << " second " << secondOfDay;
    double back = -1.0;
    ASSERT_TRUE(StampToDateTime(stamp, back)) << stamp;
    // Comparing the decoded parts checks the second exactly; ASSERT_NEAR then allows a
    // floating-point difference of up to one millisecond.
    ASSERT_EQ(DecodeDateTime(back), DecodeDateTime(value)) << stamp;
    ASSERT_NEAR(back, value, 1e-3 * Sec) << stamp;
}

TEST(StampRoundTrip, EveryDayUpToTheOpenEndAtSampledSeconds) {
    // Day 0 through 117609 (31 December 2221), the range in which a value comes back unchanged.
    for (long day = 0; day <= static_cast<long>(LastDayBeforeOpenEnd); ++day) {
        // Besides midnight and the last second, two seconds derived from the day number move the
        // time of day around from one day to the next.
        for (int second : {0, 86399, static_cast<int>(day * 7919 % 86400),
                           static_cast<int>((day * 104729 + 43201) % 86400)})
            ASSERT_NO_FATAL_FAILURE(expectRoundTrip(day, second));
    }
}

TEST(StampRoundTrip, EverySecondOfChosenDays) {
    // Days 60 and 61 are 28 February and 1 March 1900, a century year without a leap day; 73109 is
    // the same case in 2100.
    for (long day : {0L, 60L /* 1900-02-28 */, 61L, static_cast<long>(LeapDay2004),
                     73109L /* 2100-02-28 */, static_cast<long>(LastDayBeforeOpenEnd)}) {
        for (int second = 0; second < 86400; ++second)
            ASSERT_NO_FATAL_FAILURE(expectRoundTrip(day, second));
    }
}

TEST(EncodeDateTime, RefusesInvalidPartsAndKeepsTheValue) {
    double value = 7.0;
    // 30 February, year 10000 and a negative minute are each refused.
    EXPECT_FALSE(EncodeDateTime({2004, 2, 30, 0, 0, 0}, value));
    EXPECT_FALSE(EncodeDateTime({10000, 1, 1, 0, 0, 0}, value));
    EXPECT_FALSE(EncodeDateTime({2004, 1, 1, 0, -1, 0}, value));
    EXPECT_EQ(value, 7.0);
    EXPECT_TRUE(EncodeDateTime({1899, 12, 31, 6, 0, 0}, value));
    // One day after the epoch plus a quarter day for 06:00.
    EXPECT_EQ(value, 1.25);
    EXPECT_EQ(DecodeDateTime(value), (CivilDateTime{1899, 12, 31, 6, 0, 0}));
}

}  // namespace
