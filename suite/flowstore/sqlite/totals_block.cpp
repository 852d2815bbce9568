#include "suite/flowstore/sqlite/totals_block.h"

#include <bit>
#include <cstring>

#include "suite/flowstore/flow_query.h"

namespace flowstore {
namespace {

char* appendNumber(char* at, std::uint64_t value) {
    while (value >= 0x80) {
        *at++ = static_cast<char>(value | 0x80);
        value >>= 7;
    }
    *at++ = static_cast<char>(value);
    return at;
}

// Sums are mostly small and may be negative (a retention's share): zigzag keeps both short.
std::uint64_t zigzag(std::int64_t value) {
    return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}

std::int64_t unzigzag(std::uint64_t value) {
    return static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1);
}

[[noreturn]] void damaged() {
    throw FlowStoreError("a block of totals is damaged");
}

// A number known to lie whole before the buffer's end.
std::uint64_t readNumber(const unsigned char*& at) {
    std::uint64_t byte = *at++;
    if (byte < 0x80)
        return byte;
    std::uint64_t value = byte & 0x7f;
    for (unsigned shift = 7; shift < 64; shift += 7) {
        byte = *at++;
        if (shift == 63 && byte > 1)
            damaged();
        value |= (byte & 0x7f) << shift;
        if (byte < 0x80)
            return value;
    }
    damaged();
}

}  // namespace

// The numbers' ends (bytes without the high bit) are found eight bytes at a time, each load at
// a fixed step from the last: no load waits for the length of the number before it, as it does
// when numbers are decoded one after another.
const char* markProtocols(const char* from, const char* end, std::array<bool, 256>& seen) {
    static_assert(std::endian::native == std::endian::little, "a load's first byte is its low");
    const auto* const last = reinterpret_cast<const unsigned char*>(end) - kMaxEntryBytes;
    const auto* entry = reinterpret_cast<const unsigned char*>(from);  // the entry being read
    const unsigned char* number = entry;                               // its number being read
    int field = 0;
    for (const unsigned char* word = entry; entry <= last; word += 8) {
        if (word - number >= 10)  // ten bytes and more to come: past 64 bits
            damaged();
        std::uint64_t bytes;
        std::memcpy(&bytes, word, sizeof bytes);
        for (std::uint64_t ends = ~bytes & 0x8080808080808080u; ends != 0; ends &= ends - 1) {
            const unsigned char* stop = word + (std::countr_zero(ends) >> 3);
            if (field == 2 || stop - number >= 8) {  // the protocol, or a number to check
                const unsigned char* at = number;
                const std::uint64_t value = readNumber(at);
                if (field == 2 && value < seen.size())
                    seen[value] = true;
            }
            number = stop + 1;
            if (++field == 7) {
                field = 0;
                entry = number;
                if (entry > last)
                    break;
            }
        }
    }
    return reinterpret_cast<const char*>(entry);
}

const char* decodeEntry(const char* at, BlockEntry& e) {
    const auto* p = reinterpret_cast<const unsigned char*>(at);
    e.source = static_cast<std::int64_t>(readNumber(p));
    e.destination = static_cast<std::int64_t>(readNumber(p));
    e.protocol = static_cast<std::int64_t>(readNumber(p));
    e.service = static_cast<std::int64_t>(readNumber(p));
    e.totals.flows = unzigzag(readNumber(p));
    e.totals.packets = unzigzag(readNumber(p));
    e.totals.bytes = unzigzag(readNumber(p));
    return reinterpret_cast<const char*>(p);
}

void appendEntry(std::string& block, const BlockEntry& e) {
    char bytes[kMaxEntryBytes];
    char* at = bytes;
    at = appendNumber(at, static_cast<std::uint64_t>(e.source));
    at = appendNumber(at, static_cast<std::uint64_t>(e.destination));
    at = appendNumber(at, static_cast<std::uint64_t>(e.protocol));
    at = appendNumber(at, static_cast<std::uint64_t>(e.service));
    at = appendNumber(at, zigzag(e.totals.flows));
    at = appendNumber(at, zigzag(e.totals.packets));
    at = appendNumber(at, zigzag(e.totals.bytes));
    block.append(bytes, static_cast<std::size_t>(at - bytes));
}

std::uint64_t BlockEntries::number() {
    // Most numbers are a byte or two: those leave the loop at once.
    if (at_ < end_ && static_cast<unsigned char>(*at_) < 0x80)
        return static_cast<unsigned char>(*at_++);
    std::uint64_t value = 0;
    for (unsigned shift = 0; at_ < end_; shift += 7) {
        const auto byte = static_cast<unsigned char>(*at_++);
        if (shift == 63 && byte > 1)
            break;
        value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
        if (byte < 0x80)
            return value;
    }
    damaged();
}

bool BlockEntries::next(BlockEntry& e) {
    if (at_ == end_)
        return false;
    e.source = static_cast<std::int64_t>(number());
    e.destination = static_cast<std::int64_t>(number());
    e.protocol = static_cast<std::int64_t>(number());
    e.service = static_cast<std::int64_t>(number());
    e.totals.flows = unzigzag(number());
    e.totals.packets = unzigzag(number());
    e.totals.bytes = unzigzag(number());
    return true;
}

}  // namespace flowstore
