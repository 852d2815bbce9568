#include "suite/flowstore/sqlite/series_tally.h"

#include <algorithm>

#include "suite/flowstore/keyed_totals.h"

namespace flowstore {

void SeriesTally::byKey(std::vector<std::int32_t> keyOf, std::size_t keys) {
    byKey_ = true;
    column_ = std::move(keyOf);
    ids_.clear();
    for (std::size_t k = 0; k <= keys; ++k)  // the last column is the rest's
        ids_.push_back(static_cast<std::int64_t>(k));
}

void SeriesTally::start(TimeSpan span) {
    span_ = span;
    step_ = seriesStep(span);
    first_ = bucketOf(span.from, step_);
    intervals_ = intervalCount(span, step_);
    if (byKey_)
        sums_.assign(ids_.size(), std::vector<Totals>(static_cast<std::size_t>(intervals_)));
}

void SeriesTally::add(std::int64_t id, const Totals& totals) {
    if (interval_ < 0 || overflowed_ || id < 0)
        return;
    const auto at = static_cast<std::size_t>(id);
    if (byKey_) {
        const std::size_t rest = ids_.size() - 1;
        const std::size_t column =
            at < column_.size() && column_[at] >= 0 ? static_cast<std::size_t>(column_[at]) : rest;
        Totals& sum = sums_[column][static_cast<std::size_t>(interval_)];
        addExactly(sum.bytes, totals.bytes, "byte");
        addExactly(sum.packets, totals.packets, "packet");
        addExactly(sum.flows, totals.flows, "flow");
        return;
    }
    if (at >= column_.size())
        column_.resize(std::max<std::size_t>(at + 1, column_.size() * 2), -1);
    if (column_[at] < 0) {
        if ((sums_.size() + 1) * static_cast<std::size_t>(intervals_) > maxSums_) {
            overflowed_ = true;
            sums_.clear();
            return;
        }
        column_[at] = static_cast<std::int32_t>(sums_.size());
        ids_.push_back(id);
        sums_.emplace_back(static_cast<std::size_t>(intervals_));
    }
    Totals& sum = sums_[static_cast<std::size_t>(column_[at])][static_cast<std::size_t>(interval_)];
    addExactly(sum.bytes, totals.bytes, "byte");
    addExactly(sum.packets, totals.packets, "packet");
    addExactly(sum.flows, totals.flows, "flow");
}

TrafficSeries SeriesTally::series(const std::vector<std::string>& keys,
                                  const std::function<std::size_t(std::int64_t)>& indexOf) const {
    TrafficSeries series;
    if (!started())
        return series;
    series.span = span_;
    series.step = step_;
    series.keys = keys;
    const std::size_t width = keys.size() + 1;
    series.values.assign(static_cast<std::size_t>(intervals_) * width, {});
    for (std::size_t c = 0; c < sums_.size(); ++c) {
        const std::size_t index = std::min(indexOf(ids_[c]), keys.size());
        for (std::size_t i = 0; i < sums_[c].size(); ++i) {
            const Totals& t = sums_[c][i];
            SeriesVolume& v = series.values[i * width + index];
            addExactly(v.bytes, t.bytes, "byte");
            addExactly(v.packets, t.packets, "packet");
            addExactly(v.flows, t.flows, "flow");
        }
    }
    finishSeries(series);
    return series;
}

}  // namespace flowstore
