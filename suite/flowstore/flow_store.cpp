#include "suite/flowstore/flow_store.h"

#include "suite/flowstore/clickhouse_flow_store.h"
#include "suite/flowstore/clickhouse_url.h"
#include "suite/flowstore/sqlite_flow_store.h"

namespace flowstore {

void FlowStore::insert(const std::vector<FlowRecord>& records) {
    const auto batch = writer();
    for (const FlowRecord& r : records)
        batch->add(r);
    batch->commit();
}

std::vector<AggregateRow> FlowStore::aggregate(FlowDimension dimension, const FlowQuery& query) {
    return std::move(aggregateAll(query)[static_cast<std::size_t>(dimension)]);
}

std::unique_ptr<FlowStore> openFlowStore(const std::string& path, OpenMode mode) {
    if (isClickHouseUrl(path))
        return std::make_unique<ClickHouseFlowStore>(parseClickHouseUrl(path), mode);
    return std::make_unique<SqliteFlowStore>(path, mode);
}

}  // namespace flowstore
