/*
 * Works out the time grid a traffic series is summed on, then settles its catch-all column. The
 * query's period is clipped to the stored flows, and its length picks a minute, hour or day
 * interval. Once summed, the extra last column of each interval is named or removed.
 */
#include "suite/flowstore/traffic_series.h"

#include <algorithm>

namespace flowstore {

TimeSpan seriesSpan(std::optional<std::int64_t> from, std::optional<std::int64_t> to,
                    std::int64_t firstStored, std::int64_t lastStored) {
    const std::int64_t earliest = bucketOf(firstStored, kDay);
    const std::int64_t latest = bucketOf(lastStored, kHour) + kHour;
    return {std::max(from.value_or(earliest), earliest), std::min(to.value_or(latest), latest)};
}

std::int64_t seriesStep(TimeSpan span) {
    const std::int64_t length = span.to - span.from;
    if (length <= 3 * kHour)
        return 60;
    if (length <= 2 * kDay)
        return kHour;
    return kDay;
}

std::int64_t intervalCount(TimeSpan span, std::int64_t step) {
    if (span.from >= span.to || step <= 0)
        return 0;
    // span.to is exclusive, hence the minus one; the count is the distance between the first and
    // last buckets in steps, plus one for the first.
    return (bucketOf(span.to - 1, step) - bucketOf(span.from, step)) / step + 1;
}

void finishSeries(TrafficSeries& series) {
    // The split's columns plus the rest's, which finishSeries either keeps or removes.
    const std::size_t keys = series.keys.size() + 1;
    bool any = false;
    for (const SeriesVolume& v : series.values)
        any = any || v.flows != 0;
    if (!any) {
        series = {};
        return;
    }
    bool used = false;
    // The rest's column is the last of each interval's group: indexes keys - 1, 2 * keys - 1, and
    // so on.
    for (std::size_t i = keys - 1; i < series.values.size(); i += keys)
        used = used || series.values[i].flows != 0;
    if (used) {
        series.keys.push_back(kOtherSeries);
        return;
    }
    std::vector<SeriesVolume> values;
    values.reserve(series.values.size() / keys * (keys - 1));
    for (std::size_t i = 0; i < series.values.size(); ++i)
        if (i % keys != keys - 1)
            values.push_back(series.values[i]);
    series.values = std::move(values);
}

}  // namespace flowstore
