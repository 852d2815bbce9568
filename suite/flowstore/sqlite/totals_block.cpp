#include "suite/flowstore/sqlite/totals_block.h"

#include "suite/flowstore/flow_query.h"

namespace flowstore {

void refuseDamagedBlock() {
    throw FlowStoreError("a block of totals is damaged");
}

namespace {

char* appendNumber(char* at, std::uint64_t value) {
    while (value >= 0x80) {
        *at++ = static_cast<char>(value | 0x80);
        value >>= 7;
    }
    *at++ = static_cast<char>(value);
    return at;
}

std::uint64_t zigzag(std::int64_t value) {
    return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}

// Where the number at `at`, known to lie whole before the buffer's end, ends.
const unsigned char* skipNumber(const unsigned char* at) {
    if (at[0] < 0x80)
        return at + 1;
    if (at[1] < 0x80)
        return at + 2;
    readBlockNumber(at);  // longer, or damaged
    return at;
}

}  // namespace

// Most numbers are a byte or two long: those are passed over by a test of each byte, which the
// processor predicts well (finding the ends of eight bytes' numbers at once from one load took
// more instructions and no less time).
const char* markProtocols(const char* from, const char* end, std::array<bool, 256>& seen) {
    const auto* at = reinterpret_cast<const unsigned char*>(from);
    const auto* const stop = reinterpret_cast<const unsigned char*>(end);
    while (stop - at >= static_cast<std::ptrdiff_t>(kMaxEntryBytes)) {
        at = skipNumber(skipNumber(at));
        const std::uint64_t protocol = readBlockNumber(at);
        if (protocol < seen.size())
            seen[protocol] = true;
        for (int field = 3; field < 7; ++field)
            at = skipNumber(at);
    }
    return reinterpret_cast<const char*>(at);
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
    refuseDamagedBlock();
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
