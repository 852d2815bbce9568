#include "suite/flowstore/sqlite/volume_tally.h"

#include <algorithm>
#include <limits>
#include <new>

namespace flowstore {

void VolumeTally::grow(std::size_t dimension, std::int64_t id) {
    // Ids come from the store's own blocks and rows; one past any sensible count is damage.
    if (id < 0 || id >= std::numeric_limits<std::uint32_t>::max())
        throw FlowStoreError("a flow store's totals refer to an id that no name has");
    const auto needed = static_cast<std::size_t>(id) + 1;
    const std::size_t size = std::max({needed, ids_[dimension], sizes_[dimension] * 2});
    // calloc gives large blocks as fresh pages, zero without being written.
    auto* grown = static_cast<std::uint32_t*>(std::calloc(size, sizeof(std::uint32_t)));
    if (grown == nullptr)
        throw std::bad_alloc();
    std::copy_n(slots_[dimension].get(), sizes_[dimension], grown);
    slots_[dimension].reset(grown);
    auto* sums = static_cast<Totals*>(std::calloc(size, sizeof(Totals)));
    if (sums == nullptr)
        throw std::bad_alloc();
    std::copy_n(sums_[dimension].get(), counts_[dimension], sums);
    sums_[dimension].reset(sums);
    sizes_[dimension] = size;
}

void VolumeTally::release(FlowDimension dimension) {
    const auto d = static_cast<std::size_t>(dimension);
    slots_[d].reset();
    sums_[d].reset();
    counts_[d] = 0;
    sizes_[d] = 0;
    lowest_[d] = SIZE_MAX;
    highest_[d] = 0;
}

}  // namespace flowstore
