// The sums the store keeps per key (a bucket, then adapter, source, destination, protocol and
// service, or a day's volume key) and the interface of the tables that keep them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace flowstore {

using TotalsKey = std::array<std::int64_t, 6>;

struct Totals {
    std::int64_t flows = 0, packets = 0, bytes = 0;
    bool operator==(const Totals&) const = default;
};

// Adds `change` to `sum` unless one of the sums would leave the 64-bit range; then `sum` stays
// as it is and the caller keeps the two apart, so that a report refuses their total.
inline bool addWithinRange(Totals& sum, const Totals& change) {
    Totals next;
    if (__builtin_add_overflow(sum.flows, change.flows, &next.flows) ||
        __builtin_add_overflow(sum.packets, change.packets, &next.packets) ||
        __builtin_add_overflow(sum.bytes, change.bytes, &next.bytes))
        return false;
    sum = next;
    return true;
}

// A hash of a key of ids for the maps that gather totals in memory.
struct KeyHash {
    template <std::size_t N>
    std::size_t operator()(const std::array<std::int64_t, N>& key) const {
        std::uint64_t h = 0x9e3779b97f4a7c15u;
        for (const std::int64_t part : key)
            h = (h ^ static_cast<std::uint64_t>(part)) * 0xff51afd7ed558ccdu;
        return static_cast<std::size_t>(h ^ (h >> 32));
    }
};

// Where the changes to one table go when they are written.
class TotalsSink {
  public:
    virtual ~TotalsSink() = default;
    virtual void write(const TotalsKey& key, const Totals& change) = 0;
    // Called when every change of a flush has been written.
    virtual void finish() {}
};

}  // namespace flowstore
