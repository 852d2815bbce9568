/*
 * Sums traffic per column and interval in one zeroed block laid out tile by tile. byKey, when
 * used, fixes the columns before start; start sizes the block from the span; at picks the interval
 * and add sums into it. By id, each new id gets the next column until the capacity runs out, and a
 * sum that is too large for the block or its 32-bit fields frees the block and marks the tally
 * overflowed. series then folds the columns into the keys' columns.
 */
#include "suite/flowstore/sqlite/series_tally.h"

#include <algorithm>
#include <new>

#include "suite/flowstore/keyed_totals.h"
#include "suite/flowstore/populated_pages.h"

namespace flowstore {
namespace {

void addTo(Totals& sum, const Totals& totals) {
    addExactly(sum.bytes, totals.bytes, "byte");
    addExactly(sum.packets, totals.packets, "packet");
    addExactly(sum.flows, totals.flows, "flow");
}

}  // namespace

// ids_ here holds column numbers, so series() hands indexOf a column, not an id: keys 3 gives
// columns 0, 1 and 2, and 3 for the rest.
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
    columns_ = 0;
    populatedColumns_ = 0;
    // At least one interval, so the capacity below never divides by zero.
    const auto intervals = static_cast<std::size_t>(std::max<std::int64_t>(intervals_, 1));
    // By key, a column for each key and the rest's; by id, as many as the bound allows, in
    // fresh pages of which only those of the columns in use are touched.
    capacity_ = byKey_ ? ids_.size() : maxSums_ / intervals;
    // Whole tiles.
    const std::size_t tiles = std::max<std::size_t>((capacity_ + kTile - 1) / kTile, 1);
    // With 2^20 sums and 60 intervals, the capacity is 17476 columns in 1093 tiles, so the block
    // holds 1093 * 16 * 60 = 1049280 sums.
    const std::size_t sums = tiles * kTile * intervals;
    if (byKey_) {
        sums_ = zeroedArray<Totals>(sums);
        columns_ = ids_.size();
    } else {
        idSums_ = zeroedArray<IdSums>(sums);
    }
}

void SeriesTally::populateColumns() {
    // Eight tiles at a time: the pages of a split by source host's thousands of columns came in
    // a trap each, about a thousand of them at 1M flows of an Internet link.
    constexpr std::size_t kTiles = 8;
    const std::size_t tileSums = kTile * static_cast<std::size_t>(intervals_);
    // A tile's kTile * intervals sums are contiguous, so tiles `from` to `to` form one range of
    // memory. populatedColumns_ may pass capacity_, because add stops at capacity_ first.
    const std::size_t from = populatedColumns_ / kTile, tiles = (capacity_ + kTile - 1) / kTile;
    const std::size_t to = std::min(tiles, from + kTiles);
    populatePages(idSums_.get() + from * tileSums, (to - from) * tileSums * sizeof(IdSums));
    populatedColumns_ = to * kTile;
}

void SeriesTally::giveUp() {
    overflowed_ = true;
    idSums_.reset();
}

void SeriesTally::add(std::int64_t id, const Totals& totals) {
    // A negative interval means the last at() fell outside the span, or no at() came yet.
    if (interval_ < 0 || overflowed_ || id < 0)
        return;
    const auto at = static_cast<std::size_t>(id);
    if (byKey_) {
        const std::size_t rest = ids_.size() - 1;
        const std::size_t column =
            at < column_.size() && column_[at] >= 0 ? static_cast<std::size_t>(column_[at]) : rest;
        addTo(sum(column), totals);
        return;
    }
    if (at >= column_.size())
        column_.resize(std::max<std::size_t>(at + 1, column_.size() * 2), -1);
    if (column_[at] < 0) {
        // Only a new id can pass the capacity. The block is then freed, and every later add
        // returns early.
        if (columns_ >= capacity_)
            return giveUp();
        column_[at] = static_cast<std::int32_t>(columns_++);
        ids_.push_back(id);
        if (columns_ > populatedColumns_)
            populateColumns();
    }
    IdSums& into =
        idSums_[place(static_cast<std::size_t>(column_[at]), static_cast<std::size_t>(interval_))];
    std::int32_t flows = 0, packets = 0;
    // Flows and packets go through temporaries, so a 32-bit overflow gives up before anything is
    // written. Bytes are added before either is stored, so a throw there also leaves this
    // interval's sums as they were.
    if (__builtin_add_overflow(into.flows, totals.flows, &flows) ||
        __builtin_add_overflow(into.packets, totals.packets, &packets))
        return giveUp();
    addExactly(into.bytes, totals.bytes, "byte");
    into.flows = flows;
    into.packets = packets;
}

TrafficSeries SeriesTally::series(const std::vector<std::string>& keys,
                                  const std::function<std::size_t(std::int64_t)>& indexOf) const {
    TrafficSeries series;
    if (!started())
        return series;
    series.span = span_;
    series.step = step_;
    series.keys = keys;
    // One column per key and a last one for the rest; values run interval by interval, `width` at
    // a time.
    const std::size_t width = keys.size() + 1;
    series.values.assign(static_cast<std::size_t>(intervals_) * width, {});
    const auto intervals = static_cast<std::size_t>(intervals_);
    for (std::size_t c = 0; c < columns_; ++c) {
        // The index is clamped to keys.size(), so an index past the keys lands in the rest's
        // column. Several columns may fold into one key, and their sums are added together.
        const std::size_t index = std::min(indexOf(ids_[c]), keys.size());
        for (std::size_t i = 0; i < intervals; ++i) {
            const Totals t = byKey_ ? sums_[place(c, i)] : totalsOf(idSums_[place(c, i)]);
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
