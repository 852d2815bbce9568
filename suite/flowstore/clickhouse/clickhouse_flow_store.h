// The flow store on a ClickHouse server: one MergeTree table of flows partitioned by day and
// sorted by adapter and start time, or a Distributed table over a cluster of such tables. The
// server sums each dimension's groups; the request's values reach it only as an external table.
// Safe to share between threads: calls are serialised.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "suite/flowstore/clickhouse/clickhouse_http.h"
#include "suite/flowstore/flow_store.h"

namespace flowstore {

class ClickHouseFlowStore : public FlowStore {
  public:
    // ReadWrite creates the database and tables when needed; ReadOnly refuses a database
    // without them. Throws FlowStoreError when the server cannot be reached. A writer's batch
    // of more than `blockRows` flows goes through a load table.
    static constexpr std::int64_t kBlockRows = 1'000'000;
    ClickHouseFlowStore(const ClickHouseUrl& url, OpenMode mode,
                        std::int64_t blockRows = kBlockRows);

    FlowVolumes aggregateAll(const FlowQuery& query) override;
    // In clickhouse_series.cpp.
    TrafficSeries series(const FlowQuery& query, const SeriesSplit& split) override;
    std::vector<std::string> adapters() override;
    std::vector<int> protocols(const FlowQuery& query) override;
    std::vector<std::string> services() override;
    // All or nothing: see the writer in the .cpp for how batches of every size get there.
    std::unique_ptr<FlowWriter> writer() override;
    // Drops the day partitions that lie wholly before `time` (however many flows they hold)
    // and starts one asynchronous delete of the earlier flows of the day of `time`.
    std::int64_t deleteBefore(std::int64_t time, std::int64_t limit) override;

  private:
    class Writer;
    void createTables();
    // The table that reports read and writers fill: the Distributed table with a cluster.
    const std::string& flowsTable() const { return readTable_; }

    std::int64_t blockRows_;
    std::recursive_mutex mutex_;
    ClickHouseHttp http_;
    std::string localTable_;
    std::string readTable_;
};

}  // namespace flowstore
