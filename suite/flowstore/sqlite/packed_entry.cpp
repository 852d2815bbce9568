/*
 * Orders packed entries by key: of() keeps only the bits in which each of the four key fields
 * differs across the entries, joins them into one 64-bit number per entry with the source most
 * significant, and sorts those numbers by digits. Keys that differ in more than 64 bits are sorted
 * by comparing whole keys instead.
 */
#include "suite/flowstore/sqlite/packed_entry.h"

#include <algorithm>
#include <array>
#include <utility>

namespace flowstore {
namespace {

// Source, destination, protocol, service, in the order of their weight in (high, low), so
// comparing the fields in turn compares the keys.
std::array<std::uint64_t, 4> fieldsOf(const PackedEntry& p) {
    return {p.high >> 32, p.high & 0xffffffffu, p.low >> 48,
            p.low & ((std::uint64_t{1} << 48) - 1)};
}

// The bits in which a field differs from entry to entry: from its lowest to its highest.
struct Span {
    unsigned shift = 0, width = 0;
};

// For differing 0x60 (bits 5 and 6): ctz is 5 and clz is 57, so high is 7, shift is 5 and width is
// 2. No differing bits give width 0, and the field then adds nothing to the key.
Span spanOf(std::uint64_t differing) {
    if (differing == 0)
        return {};
    const auto low = static_cast<unsigned>(__builtin_ctzll(differing));
    const auto high = 64u - static_cast<unsigned>(__builtin_clzll(differing));
    return {low, high - low};
}

}  // namespace

const std::vector<std::uint32_t>& PackedEntryOrder::of(const std::vector<PackedEntry>& entries) {
    places_.clear();
    if (entries.empty())
        return places_;
    // Bits that are the same in every entry's field do not order them.
    const auto first = fieldsOf(entries.front());
    std::array<std::uint64_t, 4> differing{};
    for (const PackedEntry& e : entries) {
        const auto f = fieldsOf(e);
        for (int i = 0; i < 4; ++i)
            differing[i] |= f[i] ^ first[i];
    }
    std::array<Span, 4> spans;
    unsigned bits = 0;
    for (int i = 0; i < 4; ++i) {
        spans[i] = spanOf(differing[i]);
        bits += spans[i].width;
    }
    // The widths reach 32 + 32 + 16 + 48 = 128 at most; past 64 the joined bits would not fit in
    // one key.
    if (bits > 64) {
        byComparison(entries);
    } else {
        items_.clear();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto f = fieldsOf(entries[i]);
            // Bits below and above a span are equal in every entry, so the span alone orders its
            // field, and the joined spans order the entries.
            std::uint64_t key = 0;
            for (int j = 0; j < 4; ++j)
                if (spans[j].width > 0)
                    key = key << spans[j].width |
                          ((f[j] >> spans[j].shift) & (~std::uint64_t{0} >> (64 - spans[j].width)));
            items_.push_back({key, static_cast<std::uint32_t>(i)});
        }
        byDigits(bits);
    }
    for (const Item& item : items_)
        places_.push_back(item.place);
    return places_;
}

void PackedEntryOrder::byComparison(const std::vector<PackedEntry>& entries) {
    items_.clear();
    for (std::size_t i = 0; i < entries.size(); ++i)
        items_.push_back({0, static_cast<std::uint32_t>(i)});
    std::sort(items_.begin(), items_.end(), [&](const Item& a, const Item& b) {
        const PackedEntry &x = entries[a.place], &y = entries[b.place];
        return x.high != y.high ? x.high < y.high : x.low < y.low;
    });
}

// Least significant digit first, each pass stable, 11 bits a digit.
void PackedEntryOrder::byDigits(unsigned bits) {
    constexpr unsigned kDigitBits = 11;
    constexpr std::size_t kDigits = std::size_t{1} << kDigitBits;
    // Under 64 items a plain sort of the keys replaces the passes and their 2048 counts.
    if (items_.size() < 64) {
        std::sort(items_.begin(), items_.end(),
                  [](const Item& a, const Item& b) { return a.key < b.key; });
        return;
    }
    sorted_.resize(items_.size());
    // Shifts run below `bits`: 45 bits take shifts 0, 11, 22, 33 and 44. Each pass is stable, so
    // items that tie on a higher digit keep the order the lower digits gave them.
    for (unsigned shift = 0; shift < bits; shift += kDigitBits) {
        std::array<std::uint32_t, kDigits> counts{};
        for (const Item& item : items_)
            ++counts[(item.key >> shift) & (kDigits - 1)];
        // The first item's digit holding every item means this pass would move nothing.
        if (counts[(items_.front().key >> shift) & (kDigits - 1)] == items_.size())
            continue;  // one digit for all
        std::uint32_t at = 0;
        // Turns counts into each digit's first slot: counts 3, 0, 2 become 0, 3, 3.
        for (std::uint32_t& count : counts)
            at += std::exchange(count, at);
        for (const Item& item : items_)
            sorted_[counts[(item.key >> shift) & (kDigits - 1)]++] = item;
        items_.swap(sorted_);
    }
}

}  // namespace flowstore
