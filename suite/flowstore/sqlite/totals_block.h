// A block of totals packed into one blob: the hour totals of one hour and adapter, read as a
// single value instead of a row per key, which is what makes a report that names hosts cheap.
// Keys are unsigned and sums signed variable-length integers, so ids and the sums of a few
// flows take a byte or two each.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "suite/flowstore/sqlite/totals_sink.h"

namespace flowstore {

struct BlockEntry {
    std::int64_t source = 0, destination = 0, protocol = 0, service = 0;
    Totals totals;
    bool operator==(const BlockEntry&) const = default;
};

// Appends one entry. A block may hold a key more than once; its totals are then the sum.
void appendEntry(std::string& block, const BlockEntry& entry);

// Reads the entries of a block in order; throws FlowStoreError on a block that ends inside
// an entry or holds a number longer than 64 bits.
class BlockEntries {
  public:
    explicit BlockEntries(std::string_view block) : at_(block.data()), end_(at_ + block.size()) {}
    bool next(BlockEntry& entry);

  private:
    std::uint64_t number();

    const char* at_;
    const char* end_;
};

}  // namespace flowstore
