// The one query that answers a report on ClickHouse. The period is split as the SQLite store
// splits it (period_pieces.h): whole days and hours from the sums by dimension, or, when the
// request names hosts, from the hour sums by the full key, which know them; only the edges flow
// by flow. Each part gives its rows by key (grouped on the server, or read from sums as they are
// merged); the client sums what several rows give for one key. The request's values never enter the
// query's text: they travel as a one-row external table `request`, read through scalar subqueries,
// which the server turns into constants before it plans the query, so that the period still narrows
// the parts and granules it reads.
#pragma once

#include <cstdint>
#include <string>

#include "suite/flowstore/clickhouse/clickhouse_http.h"
#include "suite/flowstore/clickhouse/clickhouse_layout.h"
#include "suite/flowstore/flow_query.h"
#include "suite/flowstore/period_pieces.h"

namespace flowstore {

// The answer is RowBinary, a row per group: its key String (see groupKey), then the sums: flows
// UInt64, packets Int64 and the sum of their upper halves Int64, bytes Int64 and theirs Int64.
struct ReportQuery {
    std::string sql;  // empty when no flow can match (an empty period)
    ExternalTable request;
    bool keysRepeat = false;  // whether a key may come in more than one row
};

// Throws FlowQueryError for a value that cannot be a filter, as every store does.
ReportQuery reportQuery(const FlowQuery& query, const ClickHouseTables& tables);

// The query's traffic over `span` by the keys of `dimension`, in intervals of `step` seconds
// counted from `firstBucket`: RowBinary rows of the interval's number Int64, then a row of the
// answer above; a key may come in several rows of an interval.
ReportQuery seriesQuery(const FlowQuery& query, const ClickHouseTables& tables,
                        FlowDimension dimension, TimeSpan span, std::int64_t step,
                        std::int64_t firstBucket);

}  // namespace flowstore
