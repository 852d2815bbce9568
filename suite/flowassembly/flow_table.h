// The open flows of a FlowAssembler by their endpoints: an open-addressing hash table (linear
// probing, backward-shift deletion) of indices into a dense array of flows, so that a packet
// costs one short probe, a new flow no allocation of its own, and a scan of all open flows a
// walk over one array.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>
#include <vector>

#include "suite/flow/flow_record.h"

namespace flowstore {

// The order memcmp gives two addresses, in two word compares.
inline int compareAddresses(const Ipv6Address& a, const Ipv6Address& b) {
    std::uint64_t x[2], y[2];
    std::memcpy(x, a.data(), 16);
    std::memcpy(y, b.data(), 16);
    for (int i = 0; i < 2; ++i) {
        if (x[i] != y[i]) {
            const std::uint64_t u = __builtin_bswap64(x[i]), v = __builtin_bswap64(y[i]);
            return u < v ? -1 : 1;
        }
    }
    return 0;
}

// Endpoints in a fixed order, so both directions find the same flow; IPv4 addresses are held
// IPv4-mapped (::ffff:a.b.c.d). Ordered as (first, firstPort, second, secondPort, protocol).
struct FlowKey {
    Ipv6Address first{};
    int firstPort = 0;
    Ipv6Address second{};
    int secondPort = 0;
    int protocol = 0;

    bool operator<(const FlowKey& other) const {
        if (const int c = compareAddresses(first, other.first))
            return c < 0;
        if (firstPort != other.firstPort)
            return firstPort < other.firstPort;
        if (const int c = compareAddresses(second, other.second))
            return c < 0;
        if (secondPort != other.secondPort)
            return secondPort < other.secondPort;
        return protocol < other.protocol;
    }
    bool operator==(const FlowKey& other) const {
        return compareAddresses(first, other.first) == 0 &&
               compareAddresses(second, other.second) == 0 && firstPort == other.firstPort &&
               secondPort == other.secondPort && protocol == other.protocol;
    }

    std::uint64_t hash() const {
        std::uint64_t words[4];
        std::memcpy(words, first.data(), 16);
        std::memcpy(words + 2, second.data(), 16);
        const std::uint64_t rest = std::uint64_t(std::uint32_t(firstPort)) << 40 ^
                                   std::uint64_t(std::uint32_t(secondPort)) << 16 ^
                                   std::uint64_t(std::uint32_t(protocol));
        std::uint64_t h = rest;
        for (std::uint64_t w : words) {
            h = (h ^ w) * 0x9e3779b97f4a7c15ull;
            h ^= h >> 32;
        }
        return h * 0xd6e8feb86659fd93ull;
    }
};

// `Slot` is what a slot holds: the entry's index + 1 (0 is an empty slot), and with 64-bit
// slots also the low half of the entry's hash in the high half, so that a probe touches an
// entry only when it is most likely the one looked for. The collector pairs records in a table
// far larger than the caches, a lookup per record, and takes the wider slots; an import's open
// flows are fewer and keep 4 bytes a slot.
template <class Value, class Slot = std::uint32_t>
class FlowTable {
    static_assert(std::is_same_v<Slot, std::uint32_t> || std::is_same_v<Slot, std::uint64_t>);
    static constexpr bool kTagged = std::is_same_v<Slot, std::uint64_t>;

  public:
    static constexpr std::size_t npos = ~std::size_t{0};

    struct Entry {
        FlowKey key;
        std::uint64_t hash;
        Value value;
    };

    std::size_t size() const { return entries_.size(); }
    Entry& operator[](std::size_t index) { return entries_[index]; }
    const Entry& operator[](std::size_t index) const { return entries_[index]; }

    // Asks the processor for the slot where a key of this hash begins its probe, ahead of
    // the lookup.
    void prefetch(std::uint64_t hash) const {
        if (!slots_.empty())
            __builtin_prefetch(&slots_[home(hash)]);
    }

    // The index of the flow with these endpoints, or npos.
    std::size_t find(const FlowKey& key) const { return find(key, key.hash()); }
    std::size_t find(const FlowKey& key, std::uint64_t hash) const {
        if (slots_.empty())
            return npos;
        for (std::size_t slot = home(hash);; slot = (slot + 1) & mask_) {
            const Slot held = slots_[slot];
            if (held == 0)
                return npos;
            if constexpr (kTagged)
                if ((held ^ tagOf(hash)) >> 32 != 0)
                    continue;
            const Entry& entry = entries_[indexOf(held)];
            if (entry.hash == hash && entry.key == key)
                return indexOf(held);
        }
    }

    // Adds a flow whose endpoints are not in the table yet; returns its index.
    std::size_t insert(const FlowKey& key, Value value) {
        return insert(key, key.hash(), std::move(value));
    }
    std::size_t insert(const FlowKey& key, std::uint64_t hash, Value value) {
        if ((entries_.size() + 1) * 2 > slots_.size())
            place(std::max<std::size_t>(1024, slots_.size() * 2));
        entries_.push_back(Entry{key, hash, std::move(value)});
        put(entries_.size() - 1);
        return entries_.size() - 1;
    }

    // Removes a flow; the last flow takes its index.
    void erase(std::size_t index) {
        release(slotOf(index));
        const std::size_t last = entries_.size() - 1;
        if (index != last) {
            slots_[slotOf(last)] = slotFor(index, entries_[last].hash);
            entries_[index] = std::move(entries_[last]);
        }
        entries_.pop_back();
    }

    // Removes the flows at these indices (each once); sorts them.
    void eraseAll(std::vector<std::size_t>& indices) {
        std::sort(indices.begin(), indices.end());
        takeAll(indices, [](const Entry&) {});
    }

    // Hands the flows at these indices (ascending, each once) to `take` in that order, then
    // removes them; the flows kept keep their order.
    template <class Take>
    void takeAll(const std::vector<std::size_t>& indices, Take&& take) {
        // A large share (an expiry scan ends about half the open flows) costs less as one pass
        // that hands on, closes the gaps and places every flow anew than as single removals,
        // each of which shifts its probe run at a random place.
        if (indices.empty())
            return;
        if (indices.size() * 4 >= entries_.size()) {
            compactWithout(indices, take);
            return;
        }
        for (std::size_t index : indices)
            take(entries_[index]);
        // From the highest index down, so that the flows moved into freed indices are kept.
        for (auto it = indices.rbegin(); it != indices.rend(); ++it)
            erase(*it);
    }

    void clear() {
        entries_.clear();
        std::fill(slots_.begin(), slots_.end(), 0);
    }

  private:
    // home() takes the hash's high bits, the tag its low half: the two say different things.
    static Slot tagOf(std::uint64_t hash) {
        if constexpr (kTagged)
            return hash << 32;
        else
            return 0;
    }
    static std::size_t indexOf(Slot slot) { return (slot & 0xffffffffu) - 1; }
    static Slot slotFor(std::size_t index, std::uint64_t hash) {
        return tagOf(hash) | static_cast<Slot>(index + 1);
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

    template <class Take>
    void compactWithout(const std::vector<std::size_t>& indices, Take& take) {
        std::size_t kept = 0;
        auto next = indices.begin();
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (next != indices.end() && *next == i) {
                take(entries_[i]);
                ++next;
                continue;
            }
            if (kept != i)
                entries_[kept] = std::move(entries_[i]);
            ++kept;
        }
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(kept), entries_.end());
        place(slots_.size());
    }

    // Places every flow in `capacity` slots (a power of two).
    void place(std::size_t capacity) {
        slots_.assign(capacity, 0);
        mask_ = capacity - 1;
        shift_ = 64 - static_cast<unsigned>(__builtin_ctzll(capacity));
        for (std::size_t i = 0; i < entries_.size(); ++i)
            put(i);
    }

    std::vector<Entry> entries_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    unsigned shift_ = 64;
};

}  // namespace flowstore
