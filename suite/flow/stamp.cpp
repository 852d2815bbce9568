/*
 * Converts between wall-clock seconds, the fourteen-digit stamp and the display form, using
 * day-count arithmetic on the proleptic Gregorian calendar rather than the C library's zone-aware
 * functions. Parsing reads fixed-width digits, checks every field's range including the month's
 * length, then counts days from 1970-01-01. Formatting splits seconds into days and time of day
 * and turns the day count back into a date. Only wallClockOf consults the local time zone.
 */
#include "suite/flow/stamp.h"

#include <cstdio>
#include <ctime>

namespace flowstore {
namespace {

// Days since 1970-01-01 of a civil date (H. Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Counting from March puts the leap day at the end of the year, so January and February count
    // as part of the previous year.
    y -= m <= 2;
    // Rounds toward negative infinity, so years before 0 fall into the right 400-year era.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month, day;
};

Civil civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

bool isLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// Reads `count` digits at `pos`; -1 when one of them is not a digit.
int digits(std::string_view text, std::size_t pos, std::size_t count) {
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        // A non-digit gives -1, which every field check in fromParts rejects.
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

std::optional<std::int64_t> fromParts(int y, int mo, int d, int h, int mi, int s) {
    if (y < 0 || mo < 1 || mo > 12 || d < 1 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 ||
        s > 59)
        return std::nullopt;
    // This runs after the month range check, so daysInMonth indexes its table with 1 to 12;
    // 2023-02-29 fails here and 2024-02-29 passes.
    if (d > daysInMonth(y, mo))
        return std::nullopt;
    return wallClockSeconds(y, mo, d, h, mi, s);
}

}  // namespace

std::int64_t wallClockSeconds(int year, int month, int day, int hour, int minute, int second) {
    return daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
           hour * 3600 + minute * 60 + second;
}

std::optional<std::int64_t> parseStamp(std::string_view text) {
    // Checking the length first keeps every digits call inside the text.
    if (text.size() != 14)
        return std::nullopt;
    return fromParts(digits(text, 0, 4), digits(text, 4, 2), digits(text, 6, 2), digits(text, 8, 2),
                     digits(text, 10, 2), digits(text, 12, 2));
}

std::optional<std::int64_t> parseTimeText(std::string_view text) {
    if (text.size() == 19 && text[4] == '-' && text[7] == '-' && text[10] == ' ' &&
        text[13] == ':' && text[16] == ':')
        return fromParts(digits(text, 0, 4), digits(text, 5, 2), digits(text, 8, 2),
                         digits(text, 11, 2), digits(text, 14, 2), digits(text, 17, 2));
    return parseStamp(text);
}

std::string formatStamp(std::int64_t seconds) {
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    // Division truncates toward zero, so a negative time is moved into the previous day: -1 gives
    // day -1 and 86399 seconds, formatted as 19691231235959.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const Civil c = civilFromDays(days);
    char text[32];
    std::snprintf(text, sizeof text, "%04lld%02u%02u%02d%02d%02d", static_cast<long long>(c.year),
                  c.month, c.day, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                  static_cast<int>(rest % 60));
    return text;
}

std::int64_t wallClockOf(std::int64_t epochSeconds, bool localTime) {
    if (!localTime)
        return epochSeconds;
    const auto epoch = static_cast<std::time_t>(epochSeconds);
    std::tm local{};
    localtime_r(&epoch, &local);
    // tm_gmtoff is the zone's offset east of UTC at that moment, so a zone at UTC+1 adds 3600.
    return epochSeconds + local.tm_gmtoff;
}

}  // namespace flowstore
