// A writer's pending totals entry whose keys fit in 128 bits (source and destination below 2^32,
// protocol below 2^16, service below 2^48): it takes 40 bytes instead of 56, and a bucket's
// entries are put in key order, as its block holds them, by the few bits their keys differ in.
#pragma once

#include <cstdint>
#include <vector>

#include "suite/flowstore/sqlite/totals_block.h"

namespace flowstore {

struct PackedEntry {
    std::uint64_t high, low;  // source, destination; protocol, service
    Totals totals;
};

inline bool packs(const BlockEntry& e) {
    return static_cast<std::uint64_t>(e.source) >> 32 == 0 &&
           static_cast<std::uint64_t>(e.destination) >> 32 == 0 &&
           static_cast<std::uint64_t>(e.protocol) >> 16 == 0 &&
           static_cast<std::uint64_t>(e.service) >> 48 == 0;
}

inline PackedEntry packed(const BlockEntry& e) {
    return {static_cast<std::uint64_t>(e.source) << 32 | static_cast<std::uint64_t>(e.destination),
            static_cast<std::uint64_t>(e.protocol) << 48 | static_cast<std::uint64_t>(e.service),
            e.totals};
}

inline BlockEntry unpacked(const PackedEntry& p) {
    constexpr std::uint64_t kLow32 = 0xffffffffu, kLow48 = (std::uint64_t{1} << 48) - 1;
    return {static_cast<std::int64_t>(p.high >> 32), static_cast<std::int64_t>(p.high & kLow32),
            static_cast<std::int64_t>(p.low >> 48), static_cast<std::int64_t>(p.low & kLow48),
            p.totals};
}

// The places of entries in the order of their keys (entries of the same key in any order).
// A bucket's keys are ids from a few dense ranges, which differ in some 40 to 60 bits in all:
// those bits, side by side in one number, are sorted a digit at a time, which costs a few passes
// over the entries instead of a comparison that mostly mispredicts at every step of a sort.
class PackedEntryOrder {
  public:
    // Valid until the next call.
    const std::vector<std::uint32_t>& of(const std::vector<PackedEntry>& entries);

  private:
    struct Item {
        std::uint64_t key;
        std::uint32_t place;
    };
    void byComparison(const std::vector<PackedEntry>& entries);
    void byDigits(unsigned bits);

    std::vector<Item> items_, sorted_;
    std::vector<std::uint32_t> places_;
};

}  // namespace flowstore
