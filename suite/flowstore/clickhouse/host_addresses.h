// The addresses beside the host rows of a ClickHouse report: the day sums keep a host by its key
// only, so the distinct addresses of each named host come from the hour sums by named host (or,
// for a request that names hosts, by the full key), which keep them, for the period's whole
// hours and days, and from the flows at its edges, in a query of their own under the request's
// filters. An unnamed host's key is its address.
#pragma once

#include <string>

#include "suite/flowstore/clickhouse/clickhouse_http.h"
#include "suite/flowstore/clickhouse/clickhouse_layout.h"
#include "suite/flowstore/flow_store.h"

namespace flowstore {

// Fills the addresses of the source and destination host rows of `volumes`, the answer to
// `query`.
void addHostAddresses(ClickHouseHttp& http, const ClickHouseSettings& settings,
                      const ClickHouseTables& tables, const FlowQuery& query, FlowVolumes& volumes);

}  // namespace flowstore
