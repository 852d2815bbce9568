// The embedded flow store: one SQLite file with one table of flows and the
// indexes the report's filters use (time, adapter and time, addresses, port,
// service name). Safe to share between threads: calls are serialised.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "suite/flowstore/flow_store.h"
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

  // SQLite's plan for the aggregate query, one line per step ("SEARCH flows
  // USING INDEX ..."): lets tools check that a query uses an index.
  std::vector<std::string> queryPlan(FlowDimension dimension, const FlowQuery& query);

 private:
  class Writer;
  void createIndexes();

  std::recursive_mutex mutex_;
  SqliteDatabase db_;
};

}  // namespace flowstore
