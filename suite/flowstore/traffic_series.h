// Traffic over time: the bytes (and flows and packets) of a query's flows per interval of its
// period, one series per key of a dimension (the protocols, or the busiest source hosts) and one
// for the rest. The interval is a minute, an hour or a day, chosen by the period's length, so a
// chart of any period up to a year has at most a few hundred points.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "suite/flowstore/flow_query.h"
#include "suite/flowstore/period_pieces.h"

namespace flowstore {

// The key of the series that holds the flows of every key not asked for.
inline constexpr const char* kOtherSeries = "other";

struct SeriesSplit {
    FlowDimension dimension = FlowDimension::Protocol;
    // The keys (as aggregateAll names them) that get a series each, in this order.
    std::vector<std::string> keys;

    bool operator==(const SeriesSplit&) const = default;
};

struct SeriesVolume {
    std::int64_t flows = 0, packets = 0, bytes = 0;
    bool operator==(const SeriesVolume&) const = default;
};

struct TrafficSeries {
    // The query's period bounded by the stored flows (seriesSpan). A series without a flow
    // that passes the query is empty altogether (TrafficSeries{}).
    TimeSpan span;
    // 60, 3600 or 86400 seconds (seriesStep); 0 when the span is empty.
    std::int64_t step = 0;
    // The split's keys, then kOtherSeries when some flow has none of them.
    std::vector<std::string> keys;
    // Per interval, then per key: values[interval * keys.size() + key]. Interval i covers
    // [max(span.from, first + i * step), min(span.to, first + (i + 1) * step)) with first =
    // bucketOf(span.from, step).
    std::vector<SeriesVolume> values;

    std::size_t intervals() const { return keys.empty() ? 0 : values.size() / keys.size(); }
    bool operator==(const TrafficSeries&) const = default;
};

// The part of a query's period [from, to) that a series covers: from the day of the first
// stored flow at the earliest, to the end of the hour of the last one at the latest, so that a
// period with an open end or a start long ago spans the stored days, and a chart of today ends
// with the current hour.
TimeSpan seriesSpan(std::optional<std::int64_t> from, std::optional<std::int64_t> to,
                    std::int64_t firstStored, std::int64_t lastStored);

// The interval for a span: minutes up to 3 hours, hours up to 2 days, days beyond; never more
// than a few hundred intervals except for spans of years. Days and hours are what the store
// keeps totals of, so a series costs its pass little: a period of whole days reads its day
// volumes, and only a short one reads hours or single flows.
std::int64_t seriesStep(TimeSpan span);

// The number of `step` intervals that `span` touches (0 for an empty span).
std::int64_t intervalCount(TimeSpan span, std::int64_t step);

// For a series summed with one more column than its keys, the rest's: names that column
// kOtherSeries when some flow fell into it, else drops it; a series without any flow becomes
// the empty one, as for a query that matches nothing.
void finishSeries(TrafficSeries& series);

}  // namespace flowstore
