#include "suite/flowstore/sqlite/volume_tally.h"

#include <algorithm>
#include <new>

namespace flowstore {

void VolumeTally::grow(std::size_t dimension, std::int64_t id) {
    // Ids come from the store's own blocks and rows; one past any sensible count is damage.
    if (id < 0 || id > (std::int64_t{1} << 40))
        throw FlowStoreError("a flow store's totals refer to an id that no name has");
    const auto needed = static_cast<std::size_t>(id) + 1;
    const std::size_t size = std::max({needed, ids_[dimension], sizes_[dimension] * 2});
    // calloc gives large blocks as fresh pages, zero without being written.
    auto* grown = static_cast<Totals*>(std::calloc(size, sizeof(Totals)));
    if (grown == nullptr)
        throw std::bad_alloc();
    std::copy_n(sums_[dimension].get(), sizes_[dimension], grown);
    sums_[dimension].reset(grown);
    sizes_[dimension] = size;
}

void VolumeTally::release(FlowDimension dimension) {
    const auto d = static_cast<std::size_t>(dimension);
    sums_[d].reset();
    sizes_[d] = 0;
    lowest_[d] = SIZE_MAX;
    highest_[d] = 0;
}

}  // namespace flowstore
