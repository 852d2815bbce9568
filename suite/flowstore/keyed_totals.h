// Sums flows, packets and bytes per key text and gives the rows in the order every store
// answers with: largest byte total first, then by key. Sums are exact or refused
// (FlowTotalsError), never wrapped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "suite/flowstore/flow_query.h"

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
    // Groups with the same key text (a host named like another's address) are merged; a host's
    // `address` joins the row's addresses.
    void add(std::string_view key, std::int64_t flows, std::int64_t packets, std::int64_t bytes,
             std::string_view address = {});

    std::vector<AggregateRow> rows() const;

  private:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };
    std::unordered_map<std::string, AggregateRow, TextHash, std::equal_to<>> rows_;
};

}  // namespace flowstore
