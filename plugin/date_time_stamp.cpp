/*
 * Converts between the day-count date-time value and the fourteen-digit stamp by way of a civil
 * date and time. Decoding clamps the value to years 1 to 9999 and rounds it to whole milliseconds.
 * It then splits whole days from the time of day and maps the days through the proleptic Gregorian
 * calendar; encoding checks every field and does the reverse. The stamp functions build on these
 * two and add the open-end mapping at FarFutureDate and FarFutureThreshold.
 */
#include "plugin/date_time_stamp.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

constexpr std::int64_t MsPerDay = 86400000;
constexpr std::size_t StampLength = 14;
// 1 January 0001 00:00:00 and 31 December 9999 23:59:59, the ends of the calendar.
constexpr double FirstValue = -693593.0;
constexpr double LastValue = 2958465.0 + 86399.0 / 86400.0;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Counts March as the first month, so the leap day falls at the end of the year and January
    // and February belong to the year before.
    y -= m <= 2;
    // Floor division for negative years, so every era is a full 400-year cycle of 146097 days.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, int& year, int& month, int& day) {
    // Shifts the count so that day 0 is 1 March of year 0, the start of an era.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

// 30 December 1899 counted from 1970-01-01.
const std::int64_t EpochOffset = daysFromCivil(1899, 12, 30);

bool isLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int daysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

}  // namespace

CivilDateTime DecodeDateTime(double value) {
    // The negated comparison also catches NaN, which fails every comparison, so NaN is clamped to
    // FirstValue.
    if (!(value >= FirstValue))
        value = FirstValue;
    if (value > LastValue)
        value = LastValue;
    // Whole milliseconds first, so that a value a hair below a second boundary is not
    // shown one second early; then the milliseconds are dropped.
    const auto ms = static_cast<std::int64_t>(std::llround(value * static_cast<double>(MsPerDay)));
    std::int64_t days = ms / MsPerDay;
    std::int64_t msOfDay = ms % MsPerDay;
    // Division truncates toward zero. For -0.25, ms is -21600000, giving days 0 and msOfDay
    // -21600000; this step turns them into day -1 and 64800000 ms, which is 29 December 1899
    // 18:00.
    if (msOfDay < 0) {
        msOfDay += MsPerDay;
        --days;
    }
    CivilDateTime civil;
    // Values count days from 1899-12-30, so adding EpochOffset, which is negative, gives days
    // since 1970-01-01 for civilFromDays.
    civilFromDays(days + EpochOffset, civil.year, civil.month, civil.day);
    const auto seconds = static_cast<int>(msOfDay / 1000);
    civil.hour = seconds / 3600;
    civil.minute = seconds / 60 % 60;
    civil.second = seconds % 60;
    return civil;
}

bool EncodeDateTime(const CivilDateTime& c, double& value) {
    if (c.year < 1 || c.year > 9999 || c.month < 1 || c.month > 12)
        return false;
    if (c.day < 1 || c.day > daysInMonth(c.year, c.month))
        return false;
    if (c.hour < 0 || c.hour > 23 || c.minute < 0 || c.minute > 59 || c.second < 0 || c.second > 59)
        return false;
    const auto days = static_cast<double>(
        daysFromCivil(c.year, static_cast<unsigned>(c.month), static_cast<unsigned>(c.day)) -
        EpochOffset);
    // For example, 1899-12-31 06:00:00 is 1 day plus 21600 / 86400, giving 1.25.
    value = days + (c.hour * 3600 + c.minute * 60 + c.second) / 86400.0;
    return true;
}

std::string DateTimeToStamp(double value) {
    if (value >= FarFutureDate)
        return std::string(FarFutureStamp);
    const CivilDateTime c = DecodeDateTime(value);
    char text[32];
    // The year goes out as two %02d halves so that it always takes four digits; year 1 becomes
    // "00" and "01".
    std::snprintf(text, sizeof text, "%02d%02d%02d%02d%02d%02d%02d", c.year / 100, c.year % 100,
                  c.month, c.day, c.hour, c.minute, c.second);
    return text;
}

bool StampToDateTime(std::string_view stamp, double& value) {
    // Everything from the first NUL on is dropped, so a NUL within the first fourteen characters
    // makes the text too short.
    stamp = stamp.substr(0, stamp.find('\0'));
    // Shorter texts would leave positions unread; they are refused rather than guessed.
    if (stamp.size() < StampLength)
        return false;
    int c[StampLength];
    for (std::size_t i = 0; i < StampLength; ++i)
        c[i] = static_cast<unsigned char>(stamp[i]) - '0';
    CivilDateTime civil;
    // The year wraps like a 16-bit word, so characters other than digits cannot overflow it.
    civil.year = static_cast<std::uint16_t>(1000 * c[0] + 100 * c[1] + 10 * c[2] + c[3]);
    civil.month = 10 * c[4] + c[5];
    civil.day = 10 * c[6] + c[7];
    civil.hour = 10 * c[8] + c[9];
    civil.minute = 10 * c[10] + c[11];
    civil.second = 10 * c[12] + c[13];
    double sum = 0.0;
    if (!EncodeDateTime(civil, sum))
        return false;
    // For example, 22220101000000 encodes to 117610, which reaches the threshold and reads back as
    // FarFutureDate; so does every later stamp up to year 9999.
    value = sum >= FarFutureThreshold ? FarFutureDate : sum;
    return true;
}
