// A report's request as the ClickHouse store sends it: the filter values travel in a one-row
// external table `request` and the query reads each one through a scalar subquery, which the
// server turns into a constant before it plans the query, so the period still narrows the parts
// and granules it reads. The query's text depends only on which filters are set. Shared by the
// volumes, the series and the hosts' addresses.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "suite/flowstore/checked_filter.h"
#include "suite/flowstore/clickhouse/clickhouse_http.h"
#include "suite/flowstore/clickhouse/clickhouse_row_binary.h"
#include "suite/flowstore/period_pieces.h"

namespace flowstore {

// The columns of the external table `request` as the query needs them, and its one row.
class RequestValues {
  public:
    // Adds a value; gives the expression that reads it.
    template <typename T>
    std::string add(const char* type, T value) {
        std::string name = "v";
        name += std::to_string(count_++);
        structure_ += (structure_.empty() ? "" : ", ") + name + " " + type;
        if constexpr (std::is_same_v<T, std::string>)
            row_.text(value);
        else
            row_.number(value);
        return "(SELECT " + name + " FROM request)";
    }
    std::string time(std::int64_t value) { return add("Int64", value); }

    ExternalTable table() { return {"request", structure_, std::move(row_.data())}; }

  private:
    int count_ = 0;
    std::string structure_;
    RowBinaryWriter row_;
};

// The request's conditions but its period, each " WHERE ..." or empty: on a flow or a row of
// the hour sums by the full key, and those of them that the sums by dimension know (adapter,
// protocol, port, service). Host masks and service names are compared with ASCII case folded
// on both sides, as the SQLite store does.
struct RequestConditions {
    std::string flows, volumes;
};
RequestConditions requestConditions(const CheckedFilter& f, RequestValues& values);

// Whether the request names hosts, which only the flows and the hour sums by the full key know.
bool namesHosts(const CheckedFilter& f);

// The spans as a condition on a time column, joined to `conditions`: " WHERE ...".
std::string within(const std::vector<TimeSpan>& spans, const char* column,
                   const std::string& conditions, RequestValues& values);

}  // namespace flowstore
