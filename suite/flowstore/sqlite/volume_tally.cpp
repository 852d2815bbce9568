#include "suite/flowstore/sqlite/volume_tally.h"

#include <algorithm>

#include "suite/flowstore/keyed_totals.h"

namespace flowstore {

void VolumeTally::add(const std::array<std::int64_t, 4>& ids, const Totals& totals) {
    for (std::size_t d = 0; d < ids.size(); ++d)
        add(static_cast<FlowDimension>(d), ids[d], totals);
}

void VolumeTally::add(FlowDimension dimension, std::int64_t id, const Totals& totals) {
    std::vector<Totals>& sums = sums_[static_cast<std::size_t>(dimension)];
    const auto at = static_cast<std::size_t>(id);
    if (at >= sums.size())
        sums.resize(std::max<std::size_t>(at + 1, sums.size() * 2));
    Totals& sum = sums[at];
    addExactly(sum.flows, totals.flows, "flow");
    addExactly(sum.packets, totals.packets, "packet");
    addExactly(sum.bytes, totals.bytes, "byte");
    if (series_ != nullptr && series_->dimension() == dimension)
        series_->add(id, totals);
}

}  // namespace flowstore
