// A report's request as the ClickHouse store sends it: the filter values travel in a one-row
// external table `request` and a WHERE clause reads them through scalar subqueries; the
// server's sums come back as the SQLite store's keys and exact totals. Shared by the volumes
// and the series.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "suite/flow/ipv4_address.h"
#include "suite/flowstore/flow_query.h"

namespace flowstore {

// The request's values, one row, in the external table `request`. The query reads each one
// through a scalar subquery, which the server turns into a constant before it plans the
// query, so the period still narrows the parts and granules it reads.
inline constexpr const char* kRequestStructure =
    "period_from Int64, period_to Int64, adapter String, src_bits UInt32, src_value UInt32, "
    "src_host String, dst_bits UInt32, dst_value UInt32, dst_host String, protocol Int32, "
    "port Int32, service String";

struct RequestValues {
    std::int64_t periodFrom = 0, periodTo = 0;
    std::string adapter;
    AddressMask source, destination;
    std::string sourceHost, destinationHost;
    std::int32_t protocol = 0, port = 0;
    std::string service;

    std::string rowBinary() const;
};

// The WHERE clause, whose text depends only on which filters are set, and the values that
// go with it. The values are checked as for every store, so a request with several bad values
// is refused with the same message.
std::string buildWhere(const FlowQuery& q, RequestValues& values);

// A sum taken both as a wrapping 64-bit integer and in floating point: the integer, or the
// store's refusal of a total past the 64-bit range.
std::int64_t exactSum(std::int64_t wrapped, double approx, const char* what);

// The key text of a group: its name, else the number (address, protocol, port) or the IPv6
// address it is made of, as the SQLite store writes them.
std::string keyText(int dimension, std::string_view name, std::int64_t number, bool ipv6,
                    std::string_view address6);

}  // namespace flowstore
