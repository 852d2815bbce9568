// Sums flows, packets and bytes per key text and gives the rows in the order every store
// answers with: largest byte total first, then by key. Sums are exact or refused
// (FlowTotalsError), never wrapped. The texts lie back to back in one buffer and the groups
// are found through a set of row numbers, so that a key costs no allocation of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "suite/flowstore/flow_query.h"
#include "suite/flowstore/volume_rows.h"

namespace flowstore {

// Throws FlowTotalsError naming what overflowed ("byte").
[[noreturn]] void refuseTotal(const char* what);

// Adds value to total, or throws FlowTotalsError naming what overflowed.
inline void addExactly(std::int64_t& total, std::int64_t value, const char* what) {
    if (__builtin_add_overflow(total, value, &total))
        refuseTotal(what);
}

class KeyedTotals {
  public:
    KeyedTotals() = default;
    KeyedTotals(const KeyedTotals&) = delete;  // the set refers to this object
    KeyedTotals& operator=(const KeyedTotals&) = delete;

    // Groups with the same key text (a host named like another's address) are merged; a host's
    // `address` joins the row's addresses.
    void add(std::string_view key, std::int64_t flows, std::int64_t packets, std::int64_t bytes,
             std::string_view address = {});
    // A key that the caller knows to differ from every other key added, or else calls merge()
    // before rows(): added without looking for its group (a host's address as text, which is
    // then also its `address`).
    void addDistinct(std::string_view key, std::int64_t flows, std::int64_t packets,
                     std::int64_t bytes, std::string_view address = {});
    // Merges the groups of equal keys that addDistinct added.
    void merge();

    // Room for this many keys of about this many bytes in all, so that adding grows nothing.
    void reserve(std::size_t keys, std::size_t bytes);
    std::size_t size() const { return sums_.size(); }
    // The rows in order, made from this object's memory as it is let go.
    VolumeRows rows() &&;

  private:
    struct Sums {
        std::int64_t flows = 0, packets = 0, bytes = 0;
    };
    // An address of a group other than its own key: a named host's.
    struct Address {
        std::uint32_t group;
        std::size_t begin, end;  // in addresses_
    };
    std::uint32_t groupOf(std::string_view key);
    void append(std::string_view key);
    void addAddress(std::uint32_t group, std::string_view address);
    // The group's addresses in text order, without repeats, joined by blanks.
    void appendAddresses(std::uint32_t group, const std::vector<Address>& sorted,
                         std::string& out) const;
    static void addTo(Sums& sum, std::int64_t flows, std::int64_t packets, std::int64_t bytes);
    std::string_view key(std::uint32_t group) const {
        const std::size_t begin = group == 0 ? 0 : ends_[group - 1];
        return std::string_view(keys_).substr(begin, ends_[group] - begin);
    }
    // Hashes and compares groups by their key text, and texts not yet added alike.
    struct GroupHash {
        using is_transparent = void;
        const KeyedTotals* owner;
        std::size_t operator()(std::uint32_t group) const;
        std::size_t operator()(std::string_view text) const;
    };
    struct GroupEq {
        using is_transparent = void;
        const KeyedTotals* owner;
        template <typename A, typename B>
        bool operator()(const A& a, const B& b) const {
            return textOf(a) == textOf(b);
        }
        std::string_view textOf(std::uint32_t group) const { return owner->key(group); }
        std::string_view textOf(std::string_view key) const { return key; }
    };

    std::string keys_;
    std::size_t keysPopulated_ = 0;  // bytes of keys_ whose pages are in (populated_pages.h)
    std::vector<std::size_t> ends_;
    std::vector<Sums> sums_;
    std::vector<bool> keyIsAddress_;  // per group
    std::string addresses_;
    std::vector<Address> otherAddresses_;
    absl::flat_hash_set<std::uint32_t, GroupHash, GroupEq> groups_{0, GroupHash{this},
                                                                   GroupEq{this}};
};

}  // namespace flowstore
