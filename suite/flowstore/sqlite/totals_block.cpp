#include "suite/flowstore/sqlite/totals_block.h"

#include "suite/flowstore/flow_query.h"

namespace flowstore {
namespace {

void appendNumber(std::string& block, std::uint64_t value) {
    while (value >= 0x80) {
        block.push_back(static_cast<char>(value | 0x80));
        value >>= 7;
    }
    block.push_back(static_cast<char>(value));
}

// Sums are mostly small and may be negative (a retention's share): zigzag keeps both short.
std::uint64_t zigzag(std::int64_t value) {
    return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}

std::int64_t unzigzag(std::uint64_t value) {
    return static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1);
}

}  // namespace

void appendEntry(std::string& block, const BlockEntry& e) {
    appendNumber(block, static_cast<std::uint64_t>(e.source));
    appendNumber(block, static_cast<std::uint64_t>(e.destination));
    appendNumber(block, static_cast<std::uint64_t>(e.protocol));
    appendNumber(block, static_cast<std::uint64_t>(e.service));
    appendNumber(block, zigzag(e.totals.flows));
    appendNumber(block, zigzag(e.totals.packets));
    appendNumber(block, zigzag(e.totals.bytes));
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
    throw FlowStoreError("a block of totals is damaged");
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
