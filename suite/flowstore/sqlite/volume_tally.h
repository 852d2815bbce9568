// A query's sums per dimension while the store reads it: arrays indexed by the dictionary's
// ids (hosts, services) and by protocol number, so that adding a row costs no lookup.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "suite/flowstore/flow_query.h"
#include "suite/flowstore/sqlite/bucket_totals.h"
#include "suite/flowstore/sqlite/series_tally.h"

namespace flowstore {

class VolumeTally {
  public:
    // Adds to each dimension's sum for its id (source, destination, protocol, service).
    // Throws FlowTotalsError when a sum would leave the 64-bit range.
    void add(const std::array<std::int64_t, 4>& ids, const Totals& totals);
    void add(FlowDimension dimension, std::int64_t id, const Totals& totals);

    // The sums of one dimension, indexed by id; entries with no flows were never added.
    const std::vector<Totals>& sums(FlowDimension dimension) const {
        return sums_[static_cast<std::size_t>(dimension)];
    }

    // Also counts every row into `series`, by the id of its dimension, at the time the reader
    // gives with at(): the traffic over time comes with the same pass.
    void follow(SeriesTally* series) { series_ = series; }
    void at(std::int64_t time) {
        if (series_ != nullptr)
            series_->at(time);
    }

  private:
    std::array<std::vector<Totals>, 4> sums_;
    SeriesTally* series_ = nullptr;
};

}  // namespace flowstore
