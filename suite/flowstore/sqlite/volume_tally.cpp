#include "suite/flowstore/sqlite/volume_tally.h"

#include <algorithm>
#include <limits>
#include <new>

#include "suite/flowstore/populated_pages.h"

namespace flowstore {

void VolumeTally::grow(std::size_t dimension, std::int64_t id) {
    // Ids come from the store's own blocks and rows; one past any sensible count is damage.
    if (id < 0 || id >= std::numeric_limits<std::uint32_t>::max())
        throw FlowStoreError("a flow store's totals refer to an id that no name has");
    const auto needed = static_cast<std::size_t>(id) + 1;
    const std::size_t size = std::max({needed, ids_[dimension], sizes_[dimension] * 2});
    ZeroedArray<std::uint32_t> grown = zeroedArray<std::uint32_t>(size);
    std::copy_n(slots_[dimension].get(), sizes_[dimension], grown.get());
    slots_[dimension] = std::move(grown);
    ZeroedArray<Totals> sums = zeroedArray<Totals>(size);
    std::copy_n(sums_[dimension].get(), counts_[dimension], sums.get());
    sums_[dimension] = std::move(sums);
    sizes_[dimension] = size;
    populated_[dimension] = 0;
}

void VolumeTally::populateAhead(std::size_t dimension) {
    // 4096 sums, 96 KiB: a trap per page of them cost more than the call.
    constexpr std::size_t kAhead = 4096;
    const std::size_t from = populated_[dimension], size = sizes_[dimension];
    const std::size_t to = std::min(size, from + kAhead);
    populatePages(sums_[dimension].get() + from, (to - from) * sizeof(Totals));
    populated_[dimension] = to;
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
