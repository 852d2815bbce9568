/*
 * Implements the writer's map of sums. operator[] first grows the slot table so that it stays at
 * most half full, then probes linearly from the slot named by the top bits of the key's hash; a
 * slot's upper bits hold low bits of the hash, so full keys are compared only where those match. A
 * new key is appended to the entries and its place + 1 written into the empty slot where the probe
 * stopped. grow() rebuilds every slot from the entries, and clear() zeroes both but keeps their
 * memory.
 */
#include "suite/flowstore/sqlite/totals_map.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace flowstore {
namespace {

// The last fold brings high bits of the product into the low bits, which become the slot's tag;
// low bits of a product depend on low bits of its factors alone.
std::uint64_t hashOf(const TotalsKey& key) {
    std::uint64_t h = 0x9e3779b97f4a7c15u;
    for (const std::int64_t part : key)
        h = (h ^ static_cast<std::uint64_t>(part)) * 0xff51afd7ed558ccdu;
    return h ^ (h >> 29);
}

// ORs the XOR of every part, with no early exit: zero only when all six parts are equal.
bool sameKey(const TotalsKey& a, const TotalsKey& b) {
    std::uint64_t differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        differ |= static_cast<std::uint64_t>(a[i] ^ b[i]);
    return differ == 0;
}

}  // namespace

TotalsMap::TotalsMap(std::size_t capacity)
    : capacity_(capacity),
      placeBits_(static_cast<unsigned>(std::bit_width(std::max<std::size_t>(capacity, 1)))) {
    // Place + 1 must fit in placeBits_ bits: a capacity of 2^24 - 1 needs 24, leaving 8 for the
    // tag, while 2^24 needs 25 and is refused.
    if (placeBits_ > 24)
        throw std::length_error("a map of totals holds at most 2^24 - 1 keys");
}

Totals& TotalsMap::operator[](const TotalsKey& key) {
    // Keeps the table at most half full, so the probe below always meets an empty slot and ends;
    // the first call, with no slots, grows to 1024.
    if ((entries_.size() + 1) * 2 > slots_.size())
        grow();
    const std::uint64_t hash = hashOf(key);
    const std::uint32_t tag = static_cast<std::uint32_t>(hash) << placeBits_;
    const std::uint32_t places = (std::uint32_t{1} << placeBits_) - 1;
    // shift_ leaves the top bits of the hash: with 1024 slots it is 54, giving a start slot in [0,
    // 1023].
    std::size_t slot = static_cast<std::size_t>(hash >> shift_);
    for (;; slot = (slot + 1) & mask_) {
        const std::uint32_t held = slots_[slot];
        if (held == 0)
            break;
        if ((held & ~places) == tag) {
            Entry& entry = entries_[(held & places) - 1];
            if (sameKey(entry.key, key))
                return entry.sum;
        }
    }
    // Only a new key is refused; existing keys are still returned when the map is full.
    if (entries_.size() == capacity_)
        throw std::length_error("a map of totals is full");
    entries_.push_back({key, {}});
    slots_[slot] = tag | static_cast<std::uint32_t>(entries_.size());
    return entries_.back().sum;
}

void TotalsMap::prefetch(const TotalsKey& key) const {
    if (!slots_.empty())
        __builtin_prefetch(&slots_[static_cast<std::size_t>(hashOf(key) >> shift_)]);
}

void TotalsMap::clear() {
    entries_.clear();
    std::fill(slots_.begin(), slots_.end(), 0);
}

// Twice the slots, at least as many as the capacity's keys need at half load.
void TotalsMap::grow() {
    // Entries never pass capacity_ after this reserve, so they never reallocate and a returned sum
    // stays in place until clear().
    const std::size_t slots = std::max<std::size_t>(1024, slots_.empty() ? 0 : slots_.size() * 2);
    // The whole capacity at once: only the pages written are taken, and growing by doubling
    // would copy the entries and take their pages again each time.
    if (slots_.empty())
        entries_.reserve(capacity_);
    slots_.assign(slots, 0);
    mask_ = slots - 1;
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(slots));
    const std::uint32_t places = (std::uint32_t{1} << placeBits_) - 1;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const std::uint64_t hash = hashOf(entries_[i].key);
        std::size_t slot = static_cast<std::size_t>(hash >> shift_);
        while (slots_[slot] != 0)
            slot = (slot + 1) & mask_;
        slots_[slot] = ((static_cast<std::uint32_t>(hash) << placeBits_) & ~places) |
                       static_cast<std::uint32_t>(i + 1);
    }
}

}  // namespace flowstore
