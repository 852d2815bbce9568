// The flow store on a ClickHouse server, or on a cluster of them through Distributed tables:
// flows, and the hour and day sums the server keeps of them (clickhouse_layout.h), from which a
// report reads as much of its period as they cover (report_query.h). The request's values
// reach the server only as an external table. Safe to share between threads: calls are
// serialised.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "suite/flowstore/clickhouse/clickhouse_http.h"
#include "suite/flowstore/clickhouse/clickhouse_layout.h"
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
    // ReadWrite creates the database, tables and views when needed (adding the sums to a store
    // of flows without them) and removes the load tables of writers that died; ReadOnly refuses
    // a database without them. Throws FlowStoreError when the server cannot be reached.
    ClickHouseFlowStore(const ClickHouseUrl& url, OpenMode mode, ClickHouseLoading loading = {});

    FlowVolumes aggregateAll(const FlowQuery& query) override;
    // In clickhouse_series.cpp.
    TrafficSeries series(const FlowQuery& query, const SeriesSplit& split) override;
    std::vector<std::string> adapters() override;
    std::vector<int> protocols(const FlowQuery& query) override;
    std::vector<std::string> services() override;
    // All or nothing: see the writer in the .cpp for how batches of every size get there.
    std::unique_ptr<FlowWriter> writer() override;
    // Drops the day partitions of the flows and their sums that lie wholly before the day of
    // `time`, however many flows they hold; the day of `time` stays until it is past.
    std::int64_t deleteBefore(std::int64_t time, std::int64_t limit) override;

  private:
    class Writer;
    ClickHouseSettings readLimit() const;

    ClickHouseLoading loading_;
    std::recursive_mutex mutex_;
    ClickHouseHttp http_;
    ClickHouseTables tables_;
};

}  // namespace flowstore
