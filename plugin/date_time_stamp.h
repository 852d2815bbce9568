// Conversions between the plug-in's date-time value (a double counting days since
// 30 December 1899 00:00, the fraction being the time of day; wall-clock time, no time zone)
// and the fourteen-digit stamp text "YYYYMMDDHHNNSS" that requests carry.
#pragma once

#include <string>
#include <string_view>

// The value that stands for an interval without end (26 November 4637 00:00).
inline constexpr double FarFutureDate = 1000000.0;
// Every stamp at or after this instant (1 January 2222 00:00:00) reads back as FarFutureDate.
inline constexpr double FarFutureThreshold = 117610.0;
// The stamp text written for every value at or after FarFutureDate.
inline constexpr std::string_view FarFutureStamp = "22220101000000";

// A calendar date and time of day to the second.
struct CivilDateTime {
    int year = 1899;
    int month = 12;
    int day = 30;
    int hour = 0;
    int minute = 0;
    int second = 0;

    bool operator==(const CivilDateTime&) const = default;
};

// Splits a value into its calendar date (of the whole days, counted downward for negative
// values) and its time of day; milliseconds are dropped, not rounded into the second.
// Values outside 1 January 0001 to 31 December 9999 23:59:59 (and NaN) give the nearer end.
CivilDateTime DecodeDateTime(double value);

// Forms the value of a date (year 1-9999, month 1-12, day within the month) plus a time
// (hour below 24, minute and second below 60). False, and `value` untouched, when invalid.
bool EncodeDateTime(const CivilDateTime& civil, double& value);

std::string DateTimeToStamp(double value);

// Reads a stamp of fourteen characters (longer texts are read by their first fourteen; the
// text ends at a NUL). False, and `value` untouched, for any text that is not a valid stamp.
bool StampToDateTime(std::string_view stamp, double& value);
