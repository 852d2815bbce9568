// A report's filter values checked once, the same way for every store: periods as seconds,
// address masks as bits, host masks as LIKE patterns, the protocol as its number and the
// service as a port or a name. An unset value does not filter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "suite/flow/ipv4_address.h"
#include "suite/flowstore/flow_query.h"

namespace flowstore {

struct CheckedFilter {
    // A flow belongs to the period when from <= its start < to; an unset end is open.
    std::optional<std::int64_t> from, to;
    std::optional<std::string> adapter;
    // Masks that match any address are left unset.
    std::optional<AddressMask> sourceAddress, destinationAddress;
    // LIKE patterns (escape character kLikeEscape), compared without regard to ASCII case.
    std::optional<std::string> sourceHost, destinationHost;
    std::optional<int> protocol;
    std::optional<int> port;             // a service given as a port number
    std::optional<std::string> service;  // a service given as a name, any ASCII case
};

// Throws FlowQueryError naming the request key and quoting the value (bytes that are not UTF-8
// as \xHH), for the first value (in the order of the fields above) that cannot be a filter of
// its kind. Host masks must be UTF-8 text.
CheckedFilter checkFilter(const FlowQuery& query);

}  // namespace flowstore
