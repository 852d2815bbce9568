// The flow store on a ClickHouse server: one MergeTree table of flows partitioned by day and
// sorted by adapter and start time, or a Distributed table over a cluster of such tables. The
// server sums each dimension's groups; the request's values reach it only as an external table.
// Safe to share between threads: calls are serialised.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "suite/flowstore/clickhouse/clickhouse_http.h"
#include "suite/flowstore/flow_store.h"

namespace flowstore {

// How writers use load tables: a batch of more than `blockRows` flows goes through one, and
// one that nothing was written to for `abandonedAfter` belongs to a writer that died.
struct ClickHouseLoading {
    std::int64_t blockRows = 1'000'000;
    std::chrono::seconds abandonedAfter{3600};
};

class ClickHouseFlowStore : public FlowStore {
  public:
    // ReadWrite creates the database and tables when needed, and removes the load tables of
    // writers that died; ReadOnly refuses a database without them. Throws FlowStoreError when
    // the server cannot be reached.
    ClickHouseFlowStore(const ClickHouseUrl& url, OpenMode mode, ClickHouseLoading loading = {});

    FlowVolumes aggregateAll(const FlowQuery& query) override;
    std::vector<std::string> adapters() override;
    // All or nothing: see the writer in the .cpp for how batches of every size get there.
    std::unique_ptr<FlowWriter> writer() override;
    // Drops the day partitions that lie wholly before `time` (however many flows they hold)
    // and starts one asynchronous delete of the earlier flows of the day of `time`.
    std::int64_t deleteBefore(std::int64_t time, std::int64_t limit) override;

  private:
    class Writer;
    void createTables();
    ClickHouseSettings readLimit() const;
    // The table that reports read and writers fill: the Distributed table with a cluster.
    const std::string& flowsTable() const { return readTable_; }

    ClickHouseLoading loading_;
    std::recursive_mutex mutex_;
    ClickHouseHttp http_;
    std::string localTable_;
    std::string readTable_;
};

}  // namespace flowstore
