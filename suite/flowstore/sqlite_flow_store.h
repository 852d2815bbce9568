// The embedded flow store: one SQLite file with one table of flows and the
// indexes the report's filters use (time, adapter and time, addresses, port,
// service name). Safe to share between threads: calls are serialised.
//
// A report asks for the four dimensions of one request in turn; the store
// computes all four in one pass over the flows and keeps them until a query
// with other filters comes, or the data changes (here or in another process).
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

    std::vector<AggregateRow> aggregate(FlowDimension dimension, const FlowQuery& query) override;
    std::vector<std::string> adapters() override;
    std::unique_ptr<FlowWriter> writer() override;
    void beginBulkLoad() override;
    void endBulkLoad() override;

    // SQLite's plan for the query's pass over the flows, one line per step
    // ("SEARCH flows USING INDEX ..."): lets tools check that it uses an index.
    std::vector<std::string> queryPlan(const FlowQuery& query);

  private:
    class Writer;
    struct Request {
        FlowQuery query;
        std::int64_t dataVersion;
        std::array<std::vector<AggregateRow>, 4> rows;  // by FlowDimension
    };

    void createIndexes();
    std::int64_t dataVersion();
    TimeIndex timeIndexFor(const FlowQuery& query);
    std::array<std::vector<AggregateRow>, 4> aggregateAll(const FlowQuery& query);

    bool writing_ = false;
    std::optional<Request> lastRequest_;

    std::recursive_mutex mutex_;
    SqliteDatabase db_;
};

}  // namespace flowstore
