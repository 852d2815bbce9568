#include "suite/flowstore/sqlite_flow_store.h"

#include <algorithm>
#include <map>
#include <optional>

#include "suite/flowstore/ipv4_address.h"
#include "suite/flowstore/protocol_names.h"
#include "suite/flowstore/sql_filter.h"

namespace flowstore {
namespace {

constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS flows (
  id         INTEGER PRIMARY KEY,
  start_time INTEGER NOT NULL,
  end_time   INTEGER NOT NULL,
  adapter    TEXT    NOT NULL,
  src_addr   INTEGER NOT NULL,
  src_host   TEXT    NOT NULL,
  dst_addr   INTEGER NOT NULL,
  dst_host   TEXT    NOT NULL,
  protocol   INTEGER NOT NULL,
  dst_port   INTEGER NOT NULL,
  service    TEXT    NOT NULL,
  packets    INTEGER NOT NULL,
  bytes      INTEGER NOT NULL
);
)";

// Every filter but the host masks can be answered from one of these; host
// masks may start with a wildcard, so an index would not help them.
constexpr const char* kIndexes[][2] = {
    {"flows_by_time", "flows(start_time)"},
    {"flows_by_adapter_time", "flows(adapter, start_time)"},
    {"flows_by_src_addr", "flows(src_addr)"},
    {"flows_by_dst_addr", "flows(dst_addr)"},
    {"flows_by_port", "flows(dst_port)"},
    {"flows_by_service", "flows(service COLLATE NOCASE)"},
};

// The grouping columns of each dimension. A host or service without a name
// is grouped by its address or port; the key text is made from the columns.
struct DimensionSql {
  const char* columns;
  const char* groupBy;
};

DimensionSql dimensionSql(FlowDimension dimension) {
  switch (dimension) {
    case FlowDimension::SourceHost:
      return {"src_host, CASE WHEN src_host = '' THEN src_addr ELSE 0 END", "1, 2"};
    case FlowDimension::DestinationHost:
      return {"dst_host, CASE WHEN dst_host = '' THEN dst_addr ELSE 0 END", "1, 2"};
    case FlowDimension::Protocol:
      return {"'', protocol", "2"};
    case FlowDimension::Service:
      return {"service, CASE WHEN service = '' THEN dst_port ELSE 0 END", "1, 2"};
  }
  return {"'', 0", "1"};
}

std::string keyText(FlowDimension dimension, std::string name, std::int64_t number) {
  switch (dimension) {
    case FlowDimension::SourceHost:
    case FlowDimension::DestinationHost:
      return name.empty() ? formatIpv4(static_cast<std::uint32_t>(number)) : name;
    case FlowDimension::Protocol:
      return protocolName(static_cast<int>(number));
    case FlowDimension::Service:
      return name.empty() ? std::to_string(number) : name;
  }
  return name;
}

std::string aggregateSql(FlowDimension dimension, const SqlFilter& filter) {
  const DimensionSql d = dimensionSql(dimension);
  return std::string("SELECT ") + d.columns +
         ", COUNT(*), SUM(packets), SUM(bytes) FROM flows" + filter.where + " GROUP BY " +
         d.groupBy;
}

}  // namespace

SqliteFlowStore::SqliteFlowStore(const std::string& path, OpenMode mode)
    : db_(path, mode == OpenMode::ReadOnly) {
  if (mode == OpenMode::ReadWrite) {
    db_.execute(kSchema);
    createIndexes();
    return;
  }
  SqliteStatement check(db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'flows'");
  if (!check.step()) throw FlowStoreError(path + ": not a flow store (no table flows)");
}

void SqliteFlowStore::createIndexes() {
  for (const auto& [name, on] : kIndexes)
    db_.execute(std::string("CREATE INDEX IF NOT EXISTS ") + name + " ON " + on);
}

std::vector<AggregateRow> SqliteFlowStore::aggregate(FlowDimension dimension,
                                                     const FlowQuery& query) {
  const SqlFilter filter = buildSqlFilter(query);
  std::lock_guard lock(mutex_);
  SqliteStatement stmt(db_, aggregateSql(dimension, filter));
  stmt.bindAll(filter.values);
  // Two groups can share a key text (a host named like an unnamed address).
  std::map<std::string, AggregateRow> byKey;
  while (stmt.step()) {
    std::string key = keyText(dimension, stmt.text(0), stmt.integer(1));
    AggregateRow& row = byKey[key];
    row.key = std::move(key);
    row.flows += stmt.integer(2);
    row.packets += stmt.integer(3);
    row.bytes += stmt.integer(4);
  }
  std::vector<AggregateRow> rows;
  rows.reserve(byKey.size());
  for (auto& entry : byKey) rows.push_back(std::move(entry.second));
  std::stable_sort(rows.begin(), rows.end(),
                   [](const AggregateRow& a, const AggregateRow& b) { return a.bytes > b.bytes; });
  return rows;
}

std::vector<std::string> SqliteFlowStore::queryPlan(FlowDimension dimension,
                                                    const FlowQuery& query) {
  const SqlFilter filter = buildSqlFilter(query);
  std::lock_guard lock(mutex_);
  SqliteStatement stmt(db_, "EXPLAIN QUERY PLAN " + aggregateSql(dimension, filter));
  stmt.bindAll(filter.values);
  std::vector<std::string> plan;
  while (stmt.step()) plan.push_back(stmt.text(3));
  return plan;
}

std::vector<std::string> SqliteFlowStore::adapters() {
  std::lock_guard lock(mutex_);
  SqliteStatement stmt(db_, "SELECT DISTINCT adapter FROM flows ORDER BY adapter");
  std::vector<std::string> names;
  while (stmt.step()) names.push_back(stmt.text(0));
  return names;
}

class SqliteFlowStore::Writer : public FlowWriter {
 public:
  explicit Writer(SqliteFlowStore& store) : lock_(store.mutex_), db_(store.db_) {
    db_.execute("BEGIN IMMEDIATE");
    open_ = true;
    stmt_.emplace(db_,
                  "INSERT INTO flows (start_time, end_time, adapter, src_addr, src_host, "
                  "dst_addr, dst_host, protocol, dst_port, service, packets, bytes) "
                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  }

  ~Writer() override {
    stmt_.reset();
    if (!open_) return;
    try {
      db_.execute("ROLLBACK");
    } catch (const FlowStoreError&) {
      // SQLite rolls back by itself after some errors; nothing is left to undo.
    }
  }

  void add(const FlowRecord& r) override {
    stmt_->bind(1, r.startTime);
    stmt_->bind(2, r.endTime);
    stmt_->bind(3, std::string_view(r.adapter));
    stmt_->bind(4, std::int64_t{r.sourceAddress});
    stmt_->bind(5, std::string_view(r.sourceHost));
    stmt_->bind(6, std::int64_t{r.destinationAddress});
    stmt_->bind(7, std::string_view(r.destinationHost));
    stmt_->bind(8, std::int64_t{r.protocol});
    stmt_->bind(9, std::int64_t{r.destinationPort});
    stmt_->bind(10, std::string_view(r.service));
    stmt_->bind(11, r.packets);
    stmt_->bind(12, r.bytes);
    stmt_->step();
    stmt_->reset();
  }

  void commit() override {
    stmt_.reset();
    db_.execute("COMMIT");
    open_ = false;
  }

 private:
  std::unique_lock<std::recursive_mutex> lock_;
  SqliteDatabase& db_;
  std::optional<SqliteStatement> stmt_;
  bool open_ = false;
};

std::unique_ptr<FlowWriter> SqliteFlowStore::writer() { return std::make_unique<Writer>(*this); }

void SqliteFlowStore::beginBulkLoad() {
  std::lock_guard lock(mutex_);
  for (const auto& index : kIndexes) db_.execute(std::string("DROP INDEX IF EXISTS ") + index[0]);
  // A crash during a bulk load loses the load, not the file's consistency
  // before it; each batch still commits as a whole.
  db_.execute("PRAGMA synchronous = OFF");
}

void SqliteFlowStore::endBulkLoad() {
  std::lock_guard lock(mutex_);
  createIndexes();
  // Statistics let the planner choose between the time index and a filter's own.
  db_.execute("ANALYZE");
  db_.execute("PRAGMA synchronous = FULL");
}

}  // namespace flowstore
