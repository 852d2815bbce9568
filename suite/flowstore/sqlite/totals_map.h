// The sums a writer gathers in memory, by key: an open-addressing hash table (linear probing) of
// places in a dense array of entries, which hold the keys and sums in the order they were first
// added. Adding to a sum costs a probe that mostly ends at its slot, whose spare bits hold part
// of the key's hash; emptying the map for the next batch keeps its memory, so that a long import
// neither rehashes nor faults in pages anew after each flush.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "suite/flowstore/sqlite/totals_sink.h"

namespace flowstore {

class TotalsMap {
  public:
    struct Entry {
        TotalsKey key;
        Totals sum;
    };

    // The most keys the map holds; at most 2^24 - 1.
    explicit TotalsMap(std::size_t capacity);

    // The sum of `key`, a zero one added when the key is new; throws std::length_error for a
    // new key when the map holds its capacity.
    Totals& operator[](const TotalsKey& key);
    // Starts loading the slot where `key` will be looked for: a run of lookups that announces
    // its keys a few ahead waits for memory once instead of once per key.
    void prefetch(const TotalsKey& key) const;

    std::size_t size() const { return entries_.size(); }
    // In the order the keys were added.
    const std::vector<Entry>& entries() const { return entries_; }
    void clear();

  private:
    void grow();

    std::size_t capacity_;
    unsigned placeBits_;  // a slot holds the place + 1 in its low bits, hash bits above
    std::vector<Entry> entries_;
    std::vector<std::uint32_t> slots_;  // 0: empty
    std::size_t mask_ = 0;
    unsigned shift_ = 64;
};

}  // namespace flowstore
