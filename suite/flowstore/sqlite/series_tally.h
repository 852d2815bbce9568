// A pass's traffic over time, gathered while the store reads the pass's totals and flows: per
// interval of the series' step, the sums of each id of one dimension (a protocol number, a
// host's or a service's dictionary id). The pass says when what it reads next happened (at)
// and hands over every row it counts, so the chart costs no second reading of the store. The
// sums of all ids lie in one block, a column of intervals per id in the order the ids were
// first met, taken from memory the system hands out zeroed: an id costs no allocation of its
// own, and only the pages of the columns in use are touched. Columns lie in tiles of a few,
// interval by interval: a pass reads an interval's totals together, and their sums then lie in
// a short row of each tile instead of a line and a page of their own per id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "suite/flowstore/sqlite/totals_sink.h"
#include "suite/flowstore/sqlite/zeroed_array.h"
#include "suite/flowstore/traffic_series.h"

namespace flowstore {

class SeriesTally {
  public:
    // At most this many sums (ids times intervals) are kept; a pass that would need more gives
    // up on the series (overflowed), and the store reads it in a pass of its own, by key.
    static constexpr std::size_t kMaxSums = std::size_t{1} << 20;

    explicit SeriesTally(FlowDimension dimension, std::size_t maxSums = kMaxSums)
        : dimension_(dimension), maxSums_(maxSums) {}

    FlowDimension dimension() const { return dimension_; }
    // Counts by key instead of by id: `keyOf` gives each id's place among `keys` keys (ids past
    // its end and places of -1 count as the rest's). Never overflows: the series' own pass
    // when there are too many ids.
    void byKey(std::vector<std::int32_t> keyOf, std::size_t keys);
    // The series' span (seriesSpan); its step follows from it. Until then nothing is counted.
    void start(TimeSpan span);
    bool started() const { return step_ != 0; }
    std::int64_t step() const { return step_; }

    // What comes next happened at `time`; a time outside the span is not counted.
    void at(std::int64_t time) {
        interval_ =
            time >= span_.from && time < span_.to ? (bucketOf(time, step_) - first_) / step_ : -1;
    }
    // Adds to the sums of `id` in the current interval. Throws FlowTotalsError when a sum would
    // leave the 64-bit range.
    void add(std::int64_t id, const Totals& totals);
    bool overflowed() const { return overflowed_; }
    // The ids that have sums, for naming them.
    const std::vector<std::int64_t>& ids() const { return ids_; }

    // The series with a column for each of `keys` and one, "other", for the rest (see
    // finishSeries): `indexOf` gives an id's key by its place in `keys`, keys.size() for none.
    TrafficSeries series(const std::vector<std::string>& keys,
                         const std::function<std::size_t(std::int64_t)>& indexOf) const;

  private:
    FlowDimension dimension_;
    std::size_t maxSums_;
    TimeSpan span_;
    std::int64_t step_ = 0, first_ = 0, intervals_ = 0, interval_ = -1;
    bool overflowed_ = false;
    // Columns per tile: a tile's row of one interval is six cache lines.
    static constexpr std::size_t kTile = 16;
    // The sums of one column and interval.
    std::size_t place(std::size_t column, std::size_t interval) const {
        return (column / kTile * static_cast<std::size_t>(intervals_) + interval) * kTile +
               column % kTile;
    }
    Totals& sum(std::size_t column) {
        return sums_[place(column, static_cast<std::size_t>(interval_))];
    }
    // By id, the sums of one id and interval in two thirds of the room: flows and packets in 32
    // bits, as a minute's or an hour's of one host hold them. A sum past that gives up the
    // series (overflowed), which the store then reads by key, in full.
    struct IdSums {
        std::int32_t flows = 0, packets = 0;
        std::int64_t bytes = 0;
    };
    static Totals totalsOf(const IdSums& s) { return {s.flows, s.packets, s.bytes}; }
    void giveUp();
    // Faults in the pages of the next few tiles of columns in one call.
    void populateColumns();

    bool byKey_ = false;
    std::vector<std::int32_t> column_;        // by id: its column, or -1
    std::vector<std::int64_t> ids_;           // by column
    ZeroedArray<Totals> sums_;                // by key: by tile, interval, then column
    ZeroedArray<IdSums> idSums_;              // by id: the same
    std::size_t columns_ = 0, capacity_ = 0;  // columns in use, columns the block holds
    std::size_t populatedColumns_ = 0;        // columns whose pages are in
};

}  // namespace flowstore
