// The embedded flow store: one SQLite file with one table of flows and the
// indexes the report's filters use (time, adapter and time, addresses, port,
// service name). Safe to share between threads: calls are serialised.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "suite/flowstore/flow_store.h"
#include "suite/flowstore/sql_filter.h"
#include "suite/flowstore/sqlite_database.h"

namespace flowstore {

class SqliteFlowStore : public FlowStore {
  public:
    SqliteFlowStore(const std::string& path, OpenMode mode);

    FlowVolumes aggregateAll(const FlowQuery& query) override;
    std::vector<std::string> adapters() override;
    std::unique_ptr<FlowWriter> writer() override;
    void beginBulkLoad() override;
    void endBulkLoad() override;
    std::int64_t deleteBefore(std::int64_t time, std::int64_t limit) override;

    // SQLite's plan for the query's pass over the flows, one line per step
    // ("SEARCH flows USING INDEX ..."): lets tools check that it uses an index.
    std::vector<std::string> queryPlan(const FlowQuery& query);

    // How many of the store's indexes are missing: 0, unless a bulk load that dropped them was
    // interrupted. Opening the store for writing rebuilds them; opening it read-only with some
    // missing says so on standard error (the store still answers, slowly).
    int missingIndexes();

  private:
    class Writer;
    void createIndexes();
    void addIpv6Columns();
    TimeIndex timeIndexFor(const FlowQuery& query);

    std::recursive_mutex mutex_;
    SqliteDatabase db_;
    bool hasIpv6Columns_ = true;  // stores written before IPv6 lack them until opened to write
};

}  // namespace flowstore
