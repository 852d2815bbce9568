// The tables a bulk load gathers its flows in before its commit copies them into the flows
// table: "DATABASE.flows_load_<random>", so that the next writer finds those that a writer
// which died (or lost its server) left behind, and removes them.
#pragma once

#include <chrono>
#include <string>

#include "suite/flowstore/clickhouse/clickhouse_http.h"

namespace flowstore {

// Creates an empty load table with the given columns, partitioning and order ("PARTITION BY ...
// ORDER BY ...") and gives its name (with the database). Its parts keep the time of the block
// they were written in, and are never merged.
std::string createLoadTable(ClickHouseHttp& http, const std::string& columns,
                            const std::string& order);

// Drops the URL's database's load tables that belong to no live writer: written to (or created)
// before the server last started, or not for `abandonedAfter`, and read by no running query.
// Gives how many it dropped.
int removeAbandonedLoadTables(ClickHouseHttp& http, std::chrono::seconds abandonedAfter);

}  // namespace flowstore
