// Stamps "YYYYMMDDHHNNSS" and wall-clock seconds. The store counts time as the
// seconds of a proleptic Gregorian calendar from 1970-01-01 00:00:00 without a
// time zone, so that a stamp and its seconds convert one to one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace flowstore {

// The stamp that stands for "no end".
inline constexpr std::string_view kOpenEndStamp = "22220101000000";

// Fourteen digits naming a real date and time; anything else gives nullopt.
std::optional<std::int64_t> parseStamp(std::string_view text);

// Also accepts the display form "YYYY-MM-DD HH:NN:SS".
std::optional<std::int64_t> parseTimeText(std::string_view text);

std::string formatStamp(std::int64_t seconds);

std::int64_t wallClockSeconds(int year, int month, int day, int hour, int minute, int second);

// The store's seconds for a moment given in seconds since the epoch: the local zone's wall
// clock, or UTC when `localTime` is false.
std::int64_t wallClockOf(std::int64_t epochSeconds, bool localTime);

}  // namespace flowstore
