// A query's sums per dimension while the store reads it, found without a lookup: an array
// indexed by the dictionary's ids (hosts, services) or the protocol number holds each counted
// id's place among the sums, which lie side by side in the order the ids were first met. The
// array is made at the first id, as large as its dictionary, from fresh pages of the system, so
// only the pages of the ids counted are ever touched; at four bytes an id, a filter that counts
// hosts scattered over the whole dictionary touches a sixth of what the sums themselves would.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "suite/flowstore/flow_query.h"
#include "suite/flowstore/keyed_totals.h"
#include "suite/flowstore/sqlite/series_tally.h"
#include "suite/flowstore/sqlite/totals_sink.h"
#include "suite/flowstore/sqlite/zeroed_array.h"

namespace flowstore {

class VolumeTally {
  public:
    // The number of ids of each dimension's dictionary, as far as known (0: not known).
    explicit VolumeTally(const std::array<std::size_t, 4>& ids = {}) : ids_(ids) {}

    // Adds to each dimension's sum for its id (source, destination, protocol, service).
    // Throws FlowTotalsError when a sum would leave the 64-bit range, FlowStoreError for an id
    // that no dictionary can hold.
    void add(const std::array<std::int64_t, 4>& ids, const Totals& totals) {
        for (std::size_t d = 0; d < ids.size(); ++d)
            add(static_cast<FlowDimension>(d), ids[d], totals);
    }
    void add(FlowDimension dimension, std::int64_t id, const Totals& totals) {
        const auto d = static_cast<std::size_t>(dimension);
        const auto at = static_cast<std::size_t>(id);
        if (at >= sizes_[d])
            grow(d, id);
        std::uint32_t& slot = slots_[d][at];
        if (slot == 0) {
            slot = static_cast<std::uint32_t>(++counts_[d]);
            lowest_[d] = std::min(lowest_[d], at);
            highest_[d] = std::max(highest_[d], at);
            if (counts_[d] >= populated_[d])
                populateAhead(d);
        }
        Totals& sum = sums_[d][slot - 1];
        addExactly(sum.flows, totals.flows, "flow");
        addExactly(sum.packets, totals.packets, "packet");
        addExactly(sum.bytes, totals.bytes, "byte");
        if (series_ != nullptr && series_->dimension() == dimension)
            series_->add(id, totals);
    }

    // Also counts every row into `series`, by the id of its dimension, at the time the reader
    // gives with at(): the traffic over time comes with the same pass.
    void follow(SeriesTally* series) { series_ = series; }
    void at(std::int64_t time) {
        if (series_ != nullptr)
            series_->at(time);
    }

    // Ids of one dimension go up to size(); those added lie in [lowest, highest], so reading
    // no further touches no untouched page.
    std::size_t size(FlowDimension dimension) const {
        return sizes_[static_cast<std::size_t>(dimension)];
    }
    std::size_t lowest(FlowDimension dimension) const {
        return lowest_[static_cast<std::size_t>(dimension)];
    }
    std::size_t highest(FlowDimension dimension) const {
        return highest_[static_cast<std::size_t>(dimension)];
    }
    // The number of ids added.
    std::size_t count(FlowDimension dimension) const {
        return counts_[static_cast<std::size_t>(dimension)];
    }
    bool counted(FlowDimension dimension, std::int64_t id) const {
        const auto d = static_cast<std::size_t>(dimension);
        const auto at = static_cast<std::size_t>(id);
        return at >= lowest_[d] && at <= highest_[d] && slots_[d][at] != 0 &&
               sums_[d][slots_[d][at] - 1].flows != 0;
    }
    // The sums of a counted id.
    const Totals& sum(FlowDimension dimension, std::int64_t id) const {
        const auto d = static_cast<std::size_t>(dimension);
        return sums_[d][slots_[d][static_cast<std::size_t>(id)] - 1];
    }
    // Lets the memory of a dimension go once its rows are made.
    void release(FlowDimension dimension);

  private:
    void grow(std::size_t dimension, std::int64_t id);
    // Faults in the pages of the next sums in one call (the slots' pages, touched where the ids
    // lie, fault in one by one: a filter that counts a few hosts touches few of them).
    void populateAhead(std::size_t dimension);

    std::array<std::size_t, 4> ids_;
    std::array<std::size_t, 4> sizes_{};
    std::array<std::size_t, 4> lowest_{SIZE_MAX, SIZE_MAX, SIZE_MAX, SIZE_MAX};
    std::array<std::size_t, 4> highest_{};
    std::array<ZeroedArray<std::uint32_t>, 4> slots_;  // by id: its place + 1, or 0
    std::array<ZeroedArray<Totals>, 4> sums_;          // by place
    std::array<std::size_t, 4> counts_{};
    std::array<std::size_t, 4> populated_{};  // sums whose pages are in
    SeriesTally* series_ = nullptr;
};

}  // namespace flowstore
