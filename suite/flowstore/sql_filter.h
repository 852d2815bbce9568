// A report's filters, checked once and put in the terms of the store's layout: the period as
// seconds, the adapter and protocol as values, and the host and service masks as WHERE
// clauses over the host and service dictionaries. A clause's text depends only on which
// filters are set; every value travels in `values` as a bound parameter, in the order of the
// clause's `?` placeholders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "suite/flowstore/flow_query.h"

namespace flowstore {

using BoundValue = std::variant<std::int64_t, std::string>;

struct SqlFilter {
    std::string where;  // " WHERE ..."
    std::vector<BoundValue> values;
};

struct FlowFilter {
    // A flow belongs to the period when from <= its start < to; an unset end is open.
    std::optional<std::int64_t> from, to;
    std::optional<std::string> adapter;
    // Over the hosts table (addr, name): which hosts may be the source or the destination.
    std::optional<SqlFilter> sourceHosts, destinationHosts;
    std::optional<int> protocol;
    // Over the services table (port, name).
    std::optional<SqlFilter> services;
};

// Throws FlowQueryError for a value that cannot be a filter of its kind.
FlowFilter parseFlowFilter(const FlowQuery& query);

}  // namespace flowstore
