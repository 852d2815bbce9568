// A report's filters, checked (checked_filter.h) and put in the terms of the SQLite store's
// layout: the host and service masks as WHERE clauses over the host and service dictionaries. A
// clause's text depends only on which filters are set; every value travels in `values` as a bound
// parameter, in the order of the clause's `?` placeholders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "suite/flowstore/checked_filter.h"
#include "suite/flowstore/flow_query.h"

namespace flowstore {

using BoundValue = std::variant<std::int64_t, std::string>;

struct SqlFilter {
    std::string where;  // " WHERE ..."
    std::vector<BoundValue> values;
};

struct FlowFilter {
    CheckedFilter values;
    // Over the hosts table (addr, name): which hosts may be the source or the destination.
    std::optional<SqlFilter> sourceHosts, destinationHosts;
    // Over the services table (port, name).
    std::optional<SqlFilter> services;
};

// Throws FlowQueryError for a value that cannot be a filter of its kind.
FlowFilter parseFlowFilter(const FlowQuery& query);

}  // namespace flowstore
