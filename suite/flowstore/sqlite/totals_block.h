// A block of totals packed into one blob: the totals of one bucket (a minute, an hour or a day)
// and adapter, read as a single value instead of a row per key, which is what makes a report
// cheap. Each entry is four key numbers and three sums; keys are unsigned and sums signed
// variable-length integers, so ids and the sums of a few flows take a byte or two each.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "suite/flowstore/sqlite/totals_sink.h"

namespace flowstore {

// Minute and hour blocks key their entries by source, destination, protocol and service; hour
// volume and day blocks by dimension, key id, protocol and service (see volumeOf).
struct BlockEntry {
    std::int64_t source = 0, destination = 0, protocol = 0, service = 0;
    Totals totals;
    bool operator==(const BlockEntry&) const = default;
};

// An hour volume or day block's entry: one dimension's key (a host, protocol or service id) under
// the protocol and service of its flows.
struct VolumeEntry {
    std::int64_t dimension = 0, key = 0, protocol = 0, service = 0;
    Totals totals;
};

inline VolumeEntry volumeOf(const BlockEntry& e) {
    return {e.source, e.destination, e.protocol, e.service, e.totals};
}

// The longest an entry can be: seven numbers of at most ten bytes.
inline constexpr std::size_t kMaxEntryBytes = 70;

// Appends one entry. A block may hold a key more than once; its totals are then the sum.
void appendEntry(std::string& block, const BlockEntry& entry);

// Throws FlowStoreError: a block of totals is damaged.
[[noreturn]] void refuseDamagedBlock();

// The number at `at`, known to lie whole before the buffer's end; `at` moves past it.
inline std::uint64_t readBlockNumber(const unsigned char*& at) {
    std::uint64_t byte = *at++;
    if (byte < 0x80)
        return byte;
    std::uint64_t value = byte & 0x7f;
    for (unsigned shift = 7; shift < 64; shift += 7) {
        byte = *at++;
        if (shift == 63 && byte > 1)
            refuseDamagedBlock();
        value |= (byte & 0x7f) << shift;
        if (byte < 0x80)
            return value;
    }
    refuseDamagedBlock();
}

// Sums are mostly small and may be negative (a retention's share): zigzag keeps both short.
inline std::int64_t unzigzag(std::uint64_t value) {
    return static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1);
}

// Decodes the entry at `at`, which must have kMaxEntryBytes readable behind it, and returns
// where the next one starts; throws FlowStoreError for a number longer than 64 bits. Inline,
// so that a report's loop over a block's entries has no call per entry.
inline const char* decodeEntry(const char* at, BlockEntry& e) {
    const auto* p = reinterpret_cast<const unsigned char*>(at);
    e.source = static_cast<std::int64_t>(readBlockNumber(p));
    e.destination = static_cast<std::int64_t>(readBlockNumber(p));
    e.protocol = static_cast<std::int64_t>(readBlockNumber(p));
    e.service = static_cast<std::int64_t>(readBlockNumber(p));
    e.totals.flows = unzigzag(readBlockNumber(p));
    e.totals.packets = unzigzag(readBlockNumber(p));
    e.totals.bytes = unzigzag(readBlockNumber(p));
    return reinterpret_cast<const char*>(p);
}

// Marks in `seen` the protocols (below 256) of the entries from `from` on that start at least
// kMaxEntryBytes before `end`, without decoding their other numbers: all a list of the
// protocols needs. Returns where the first entry not read starts; throws FlowStoreError for a
// number longer than 64 bits.
const char* markProtocols(const char* from, const char* end, std::array<bool, 256>& seen);

// Reads the entries of a block in order; throws FlowStoreError on a block that ends inside
// an entry or holds a number longer than 64 bits.
class BlockEntries {
  public:
    explicit BlockEntries(std::string_view block) : at_(block.data()), end_(at_ + block.size()) {}
    bool next(BlockEntry& entry);
    // Where the next entry starts.
    const char* position() const { return at_; }

  private:
    std::uint64_t number();

    const char* at_;
    const char* end_;
};

}  // namespace flowstore
