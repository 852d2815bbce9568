// How a store reads a period: whole days from its day totals (or their hours' totals when
// hosts are named), whole hours from its hour totals, and only the rest at the edges flow by
// flow (whole minutes there from minute totals, where a store keeps them), so that a week
// costs seven days of totals and any edge is still exact.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace flowstore {

// [from, to) in wall-clock seconds.
struct TimeSpan {
    std::int64_t from = 0, to = 0;
    bool operator==(const TimeSpan&) const = default;
};

// The widths of the store's totals.
inline constexpr std::int64_t kDay = 86400, kHour = 3600, kMinute = 60;

// The start of the `width`-wide bucket that holds `time`.
std::int64_t bucketOf(std::int64_t time, std::int64_t width = kDay);

// The whole buckets of `width` inside the span, if any.
std::optional<TimeSpan> wholeBuckets(TimeSpan span, std::int64_t width);

struct PeriodPieces {
    std::optional<TimeSpan> days;  // whole days
    std::vector<TimeSpan> hours;   // whole hours before and after them
    std::vector<TimeSpan> flows;   // the rest
};

PeriodPieces splitPeriod(TimeSpan period);

}  // namespace flowstore
