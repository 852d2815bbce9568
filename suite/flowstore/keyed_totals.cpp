#include "suite/flowstore/keyed_totals.h"

#include <algorithm>
#include <limits>

namespace flowstore {

void refuseTotal(const char* what) {
    throw FlowTotalsError(std::string("the ") + what + " total of the selected flows is beyond " +
                          std::to_string(std::numeric_limits<std::int64_t>::max()));
}

void KeyedTotals::add(std::string_view key, std::int64_t flows, std::int64_t packets,
                      std::int64_t bytes, std::string_view address) {
    auto it = rows_.find(key);
    if (it == rows_.end())
        it = rows_.emplace(std::string(key), AggregateRow{.key = std::string(key)}).first;
    addExactly(it->second.flows, flows, "flow");
    addExactly(it->second.packets, packets, "packet");
    addExactly(it->second.bytes, bytes, "byte");
    if (!address.empty())
        it->second.addresses.emplace_back(address);
}

std::vector<AggregateRow> KeyedTotals::rows() const {
    std::vector<AggregateRow> result;
    result.reserve(rows_.size());
    for (const auto& entry : rows_) {
        result.push_back(entry.second);
        std::vector<std::string>& addresses = result.back().addresses;
        std::sort(addresses.begin(), addresses.end());
        addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    }
    std::sort(result.begin(), result.end(), [](const AggregateRow& a, const AggregateRow& b) {
        return a.bytes != b.bytes ? a.bytes > b.bytes : a.key < b.key;
    });
    return result;
}

}  // namespace flowstore
