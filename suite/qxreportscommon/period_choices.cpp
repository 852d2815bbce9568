/*
 * Computes the quick period choices from a stamp by turning it into minutes since 1970-01-01,
 * doing the day and month arithmetic there, and writing each bound back as a stamp. parse checks
 * and splits the stamp, and daysFromCivil and civilFromDays convert between dates and day counts.
 * stamp turns minutes into text with the seconds always 00.
 */
#include "suite/qxreportscommon/period_choices.h"

#include <cstdint>
#include <cstdio>

namespace qxreports {

namespace {

// The far-future stamp used as "to" by the choices that have no end.
constexpr const char* kOpenEnd = "22220101000000";

struct Civil {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
};

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar (H. Hinnant's method).
std::int64_t daysFromCivil(int y, int m, int d) {
    // Years are counted from March, so February, with its leap day, is the last month of a counted
    // year.
    y -= m <= 2;
    // Floor division by 400 also for negative years; 146097 below is the number of days in one
    // 400-year cycle.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

Civil civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    Civil c;
    c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    c.year = static_cast<int>(yoe + era * 400 + (c.month <= 2));
    return c;
}

std::string stamp(std::int64_t minutes) {
    // Floor division for negative minutes: -1 gives day -1 and a rest of 1439, which is 1969-12-31
    // 23:59.
    const std::int64_t days = minutes >= 0 ? minutes / 1440 : -((-minutes + 1439) / 1440);
    const std::int64_t rest = minutes - days * 1440;
    const Civil c = civilFromDays(days);
    char text[24];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d00", c.year, c.month, c.day,
                  static_cast<int>(rest / 60), static_cast<int>(rest % 60));
    return text;
}

std::optional<Civil> parse(const std::string& text) {
    // Exactly 14 digits; the last two, the seconds, are checked as digits only and otherwise
    // ignored.
    if (text.size() != 14 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    auto part = [&text](std::size_t at, std::size_t n) { return std::stoi(text.substr(at, n)); };
    Civil c{part(0, 4), part(4, 2), part(6, 2), part(8, 2), part(10, 2)};
    // The day is checked against 31 only, not against the length of its month.
    if (c.month < 1 || c.month > 12 || c.day < 1 || c.day > 31 || c.hour > 23 || c.minute > 59)
        return std::nullopt;
    return c;
}

}  // namespace

std::vector<PeriodChoice> periodChoices(const std::string& now) {
    const std::optional<Civil> c = parse(now);
    if (!c)
        return {};
    // Midnight of today in minutes; every bound is a minute count that stamp turns into text.
    const std::int64_t today = daysFromCivil(c->year, c->month, c->day) * 1440;
    const std::int64_t minute = today + c->hour * 60 + c->minute;
    const std::int64_t day = 1440;
    // The month start and the first of the next month, with December rolling into January of the
    // next year.
    const std::int64_t month = daysFromCivil(c->year, c->month, 1) * 1440;
    const std::int64_t nextMonth = daysFromCivil(c->month == 12 ? c->year + 1 : c->year,
                                                 c->month == 12 ? 1 : c->month + 1, 1) *
                                   1440;
    // At 20261214093517: the last hour starts 20261214083500 (seconds dropped). Today runs 1214 to
    // 1215 and yesterday 1213 to 1214. The last 7 days start 1208, so today is the seventh day.
    // This month runs 20261201 to 20270101.
    return {
        {"Last hour", stamp(minute - 60), kOpenEnd},
        {"Today", stamp(today), stamp(today + day)},
        {"Yesterday", stamp(today - day), stamp(today)},
        {"Last 7 days", stamp(today - 6 * day), kOpenEnd},
        {"This month", stamp(month), stamp(nextMonth)},
    };
}

}  // namespace qxreports
