// The records a FlowPairing holds, by conversation key: open addressing (linear probing,
// backward-shift deletion) over a dense array of entries, as the flow assembly's table, but
// each slot keeps a part of its entry's hash beside the index. At collection rates every
// record is a lookup in a table far larger than the caches: a probe that compares the hash
// parts in the slots touches an entry only when it is most likely the one looked for, and the
// slot a key will probe can be fetched ahead (prefetch) while other records are decoded.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "suite/flowassembly/flow_table.h"

namespace flowcollect {

template <class Value>
class PairingTable {
  public:
    static constexpr std::size_t npos = ~std::size_t{0};

    struct Entry {
        flowstore::FlowKey key;
        std::uint64_t hash;
        Value value;
    };

    std::size_t size() const { return entries_.size(); }
    Entry& operator[](std::size_t index) { return entries_[index]; }
    const Entry& operator[](std::size_t index) const { return entries_[index]; }

    // Asks the processor for the slot where a key of this hash begins its probe.
    void prefetch(std::uint64_t hash) const {
        if (!slots_.empty())
            __builtin_prefetch(&slots_[home(hash)]);
    }

    // The index of the entry with this key (of this hash), or npos.
    std::size_t find(const flowstore::FlowKey& key, std::uint64_t hash) const {
        if (slots_.empty())
            return npos;
        const std::uint64_t tag = tagOf(hash);
        for (std::size_t slot = home(hash);; slot = (slot + 1) & mask_) {
            const std::uint64_t held = slots_[slot];
            if (held == 0)
                return npos;
            if ((held & kTagMask) == tag) {
                const std::size_t index = indexOf(held);
                const Entry& entry = entries_[index];
                if (entry.hash == hash && entry.key == key)
                    return index;
            }
        }
    }

    // Adds an entry whose key is not in the table yet; returns its index.
    std::size_t insert(const flowstore::FlowKey& key, std::uint64_t hash, Value value) {
        if ((entries_.size() + 1) * 2 > slots_.size())
            place(std::max<std::size_t>(1024, slots_.size() * 2));
        entries_.push_back(Entry{key, hash, std::move(value)});
        put(entries_.size() - 1);
        return entries_.size() - 1;
    }

    // Removes an entry; the last entry takes its index.
    void erase(std::size_t index) {
        release(slotOf(index));
        const std::size_t last = entries_.size() - 1;
        if (index != last) {
            slots_[slotOf(last)] = slotFor(index, entries_[last].hash);
            entries_[index] = std::move(entries_[last]);
        }
        entries_.pop_back();
    }

    // Removes the entries at these indices (each once): a large share as one pass that
    // closes the gaps and places every entry anew, a few one by one.
    void eraseAll(std::vector<std::size_t>& indices) {
        if (indices.empty())
            return;
        if (indices.size() * 4 >= entries_.size()) {
            compactWithout(indices);
            return;
        }
        // From the highest index down, so that the entries moved into freed indices are kept.
        std::sort(indices.begin(), indices.end(), std::greater<>());
        for (std::size_t index : indices)
            erase(index);
    }

    // Empties the table, keeping its room.
    void clear() {
        entries_.clear();
        std::fill(slots_.begin(), slots_.end(), 0);
    }

  private:
    // A slot: the entry's index + 1 in the low half (0 is an empty slot), the hash's low half
    // in the high half; home() takes the hash's high bits, so the two say different things.
    static constexpr std::uint64_t kTagMask = 0xffffffff00000000ull;
    static std::uint64_t tagOf(std::uint64_t hash) { return hash << 32; }
    static std::size_t indexOf(std::uint64_t slot) { return (slot & 0xffffffffu) - 1; }
    static std::uint64_t slotFor(std::size_t index, std::uint64_t hash) {
        return tagOf(hash) | static_cast<std::uint64_t>(index + 1);
    }

    std::size_t home(std::uint64_t hash) const { return static_cast<std::size_t>(hash >> shift_); }

    void put(std::size_t index) {
        const std::uint64_t hash = entries_[index].hash;
        std::size_t slot = home(hash);
        while (slots_[slot] != 0)
            slot = (slot + 1) & mask_;
        slots_[slot] = slotFor(index, hash);
    }

    std::size_t slotOf(std::size_t index) const {
        std::size_t slot = home(entries_[index].hash);
        while (indexOf(slots_[slot]) != index)
            slot = (slot + 1) & mask_;
        return slot;
    }

    // Empties a slot and moves later entries of the probe run back into it.
    void release(std::size_t hole) {
        for (std::size_t next = (hole + 1) & mask_; slots_[next] != 0; next = (next + 1) & mask_) {
            const std::size_t want = home(entries_[indexOf(slots_[next])].hash);
            // The entry may move back when its home is not in the run after the hole.
            const bool between =
                hole <= next ? (hole < want && want <= next) : (hole < want || want <= next);
            if (!between) {
                slots_[hole] = slots_[next];
                hole = next;
            }
        }
        slots_[hole] = 0;
    }

    void compactWithout(const std::vector<std::size_t>& indices) {
        gone_.assign(entries_.size(), false);
        for (std::size_t index : indices)
            gone_[index] = true;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (!gone_[i]) {
                if (kept != i)
                    entries_[kept] = std::move(entries_[i]);
                ++kept;
            }
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(kept), entries_.end());
        place(slots_.size());
    }

    // Places every entry in `capacity` slots (a power of two).
    void place(std::size_t capacity) {
        slots_.assign(capacity, 0);
        mask_ = capacity - 1;
        shift_ = 64 - static_cast<unsigned>(__builtin_ctzll(capacity));
        for (std::size_t i = 0; i < entries_.size(); ++i)
            put(i);
    }

    std::vector<Entry> entries_;
    std::vector<std::uint64_t> slots_;
    std::vector<bool> gone_;  // reused by compactWithout
    std::size_t mask_ = 0;
    unsigned shift_ = 64;
};

}  // namespace flowcollect
