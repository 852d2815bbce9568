// Turns a FlowQuery into the WHERE clause of the flows table. The clause's
// text depends only on which filters are set; every value travels in `values`
// as a bound parameter, in the order of the clause's `?` placeholders.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "suite/flowstore/flow_query.h"

namespace flowstore {

using BoundValue = std::variant<std::int64_t, std::string>;

struct SqlFilter {
    std::string where;  // "" or " WHERE ..."
    std::vector<BoundValue> values;
};

// Whether the period and adapter may be answered through the time indexes
// (start_time, and adapter with start_time). A period that spans most of the
// stored flows is read faster in table order.
enum class TimeIndex { Use, Avoid };

// Throws FlowQueryError for a value that cannot be a filter of its kind.
SqlFilter buildSqlFilter(const FlowQuery& query, TimeIndex timeIndex = TimeIndex::Use);

}  // namespace flowstore
