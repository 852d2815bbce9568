#include "suite/flowstore/sqlite_flow_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <unordered_map>

#include "suite/flowstore/ipv4_address.h"
#include "suite/flowstore/ipv6_address.h"
#include "suite/flowstore/keyed_totals.h"
#include "suite/flowstore/protocol_names.h"
#include "suite/flowstore/sql_filter.h"
#include "suite/flowstore/stamp.h"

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
  bytes      INTEGER NOT NULL,
  src_addr6  BLOB,
  dst_addr6  BLOB
);
)";

// IPv6 flows keep their addresses in src_addr6 and dst_addr6 (16 bytes) and
// this in src_addr and dst_addr, which no IPv4 address or mask matches.
constexpr std::int64_t kNotIpv4 = -1;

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

struct Totals {
    std::int64_t flows = 0, packets = 0, bytes = 0;
};

void addTotals(Totals& sum, std::int64_t packets, std::int64_t bytes) {
    addExactly(sum.flows, 1, "flow");
    addExactly(sum.packets, packets, "packet");
    addExactly(sum.bytes, bytes, "byte");
}

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
        return std::hash<std::string_view>{}(text);
    }
};

// Sums flows per key of one dimension: by name, or by the number that stands
// for the key when the name is empty (address, protocol, port).
class DimensionTotals {
  public:
    void add(std::string_view name, std::int64_t number, std::int64_t packets, std::int64_t bytes) {
        Totals* t;
        if (name.empty()) {
            t = &numbered_[number];
        } else if (auto it = named_.find(name); it != named_.end()) {
            t = &it->second;
        } else {
            t = &named_.emplace(std::string(name), Totals{}).first->second;
        }
        addTotals(*t, packets, bytes);
    }

    std::vector<AggregateRow> rows(FlowDimension dimension) const {
        KeyedTotals byKey;
        for (const auto& [name, t] : named_)
            byKey.add(keyText(dimension, name, 0), t.flows, t.packets, t.bytes);
        for (const auto& [number, t] : numbered_)
            byKey.add(keyText(dimension, "", number), t.flows, t.packets, t.bytes);
        return byKey.rows();
    }

  private:
    std::unordered_map<std::string, Totals, TextHash, std::equal_to<>> named_;
    std::unordered_map<std::int64_t, Totals> numbered_;
};

// Rows are summed here rather than by GROUP BY: SQLite would sort every
// selected row first, which costs several times more than a hash table.
std::string aggregateSql(const SqlFilter& filter, bool hasIpv6Columns) {
    return std::string(
               "SELECT src_host, src_addr, dst_host, dst_addr, protocol, service, "
               "dst_port, packets, bytes, ") +
           (hasIpv6Columns ? "src_addr6, dst_addr6" : "NULL, NULL") + " FROM flows" + filter.where;
}

// The key text of an unnamed IPv6 host; empty for IPv4 rows.
std::string ipv6Text(std::string_view blob) {
    Ipv6Address address{};
    if (blob.size() != address.size())
        return {};
    std::copy(blob.begin(), blob.end(), address.begin());
    return formatIpv6(address);
}

}  // namespace

SqliteFlowStore::SqliteFlowStore(const std::string& path, OpenMode mode)
    : db_(path, mode == OpenMode::ReadOnly) {
    if (mode == OpenMode::ReadWrite) {
        // Write-ahead logging: a writer killed half-way leaves only frames that readers ignore,
        // so reports, which open the store read-only, go on working; the rollback journal
        // would leave a hot journal that only a writer may roll back. Readers also see the
        // last committed batch while a collector writes the next one. The log and its index
        // stay on disk after the last writer (emptied), so that a reader without the right to
        // create files in the folder can still open the store.
        db_.execute("PRAGMA journal_mode = WAL");
        db_.execute("PRAGMA journal_size_limit = 0");
        db_.keepWriteAheadLog();
        db_.execute(kSchema);
        addIpv6Columns();
        // Also rebuilds what an interrupted bulk load dropped.
        createIndexes();
        return;
    }
    SqliteStatement check(db_,
                          "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'flows'");
    if (!check.step())
        throw FlowStoreError(path + ": not a flow store (no table flows)");
    if (const int missing = missingIndexes(); missing > 0) {
        std::fprintf(stderr,
                     "%s: flow store degraded: %d of its indexes are missing after an "
                     "interrupted bulk import; reports are slow until the next import rebuilds "
                     "them\n",
                     path.c_str(), missing);
    }
    SqliteStatement columns(db_,
                            "SELECT 1 FROM pragma_table_info('flows') WHERE name = 'src_addr6'");
    hasIpv6Columns_ = columns.step();
}

int SqliteFlowStore::missingIndexes() {
    std::lock_guard lock(mutex_);
    SqliteStatement present(db_, "SELECT name FROM sqlite_master WHERE type = 'index'");
    int missing = static_cast<int>(std::size(kIndexes));
    while (present.step()) {
        for (const auto& index : kIndexes)
            if (present.textView(0) == index[0])
                --missing;
    }
    return missing;
}

// Stores from before IPv6 get the two address columns when first opened for
// writing; adding nullable columns rewrites nothing, so it is instant.
void SqliteFlowStore::addIpv6Columns() {
    bool present = false;
    {
        SqliteStatement columns(
            db_, "SELECT 1 FROM pragma_table_info('flows') WHERE name = 'src_addr6'");
        present = columns.step();
    }
    if (present)
        return;
    db_.execute("ALTER TABLE flows ADD COLUMN src_addr6 BLOB");
    db_.execute("ALTER TABLE flows ADD COLUMN dst_addr6 BLOB");
}

void SqliteFlowStore::createIndexes() {
    for (const auto& [name, on] : kIndexes)
        db_.execute(std::string("CREATE INDEX IF NOT EXISTS ") + name + " ON " + on);
}

// Flows are stored roughly in time order, so a period selects a run of the
// table; reading it through the index costs about twice as much per row as
// reading the table in order. Without statistics on the time column SQLite
// cannot tell a wide period from a narrow one, so the store decides from the
// part of the stored time span that the period covers. An adapter alone does
// not narrow enough to be worth the index: often one carries most traffic.
TimeIndex SqliteFlowStore::timeIndexFor(const FlowQuery& query) {
    constexpr double kWidestIndexedShare = 0.4;
    const auto from = parseStamp(query.periodFrom);
    const auto to = query.periodTo == kOpenEndStamp ? std::nullopt : parseStamp(query.periodTo);
    SqliteStatement span(db_,
                         "SELECT (SELECT MIN(start_time) FROM flows), "
                         "(SELECT MAX(start_time) FROM flows)");
    span.step();
    const std::int64_t first = span.integer(0), last = span.integer(1) + 1;
    const std::int64_t covered =
        std::min(last, to.value_or(last)) - std::max(first, from.value_or(first));
    const bool wide =
        static_cast<double>(covered) > kWidestIndexedShare * static_cast<double>(last - first);
    return wide ? TimeIndex::Avoid : TimeIndex::Use;
}

FlowVolumes SqliteFlowStore::aggregateAll(const FlowQuery& query) {
    std::lock_guard lock(mutex_);
    const SqlFilter filter = buildSqlFilter(query, timeIndexFor(query));
    SqliteStatement stmt(db_, aggregateSql(filter, hasIpv6Columns_));
    stmt.bindAll(filter.values);
    DimensionTotals sources, destinations, protocols, services;
    while (stmt.step()) {
        const std::int64_t packets = stmt.integer(7), bytes = stmt.integer(8);
        const std::string_view sourceName = stmt.textView(0), destinationName = stmt.textView(2);
        if (sourceName.empty() && stmt.integer(1) == kNotIpv4)
            sources.add(ipv6Text(stmt.blob(9)), 0, packets, bytes);
        else
            sources.add(sourceName, stmt.integer(1), packets, bytes);
        if (destinationName.empty() && stmt.integer(3) == kNotIpv4)
            destinations.add(ipv6Text(stmt.blob(10)), 0, packets, bytes);
        else
            destinations.add(destinationName, stmt.integer(3), packets, bytes);
        protocols.add({}, stmt.integer(4), packets, bytes);
        services.add(stmt.textView(5), stmt.integer(6), packets, bytes);
    }
    return {sources.rows(FlowDimension::SourceHost),
            destinations.rows(FlowDimension::DestinationHost),
            protocols.rows(FlowDimension::Protocol), services.rows(FlowDimension::Service)};
}

std::vector<std::string> SqliteFlowStore::queryPlan(const FlowQuery& query) {
    std::lock_guard lock(mutex_);
    const SqlFilter filter = buildSqlFilter(query, timeIndexFor(query));
    SqliteStatement stmt(db_, "EXPLAIN QUERY PLAN " + aggregateSql(filter, hasIpv6Columns_));
    stmt.bindAll(filter.values);
    std::vector<std::string> plan;
    while (stmt.step())
        plan.push_back(stmt.text(3));
    return plan;
}

std::vector<std::string> SqliteFlowStore::adapters() {
    std::lock_guard lock(mutex_);
    SqliteStatement stmt(db_, "SELECT DISTINCT adapter FROM flows ORDER BY adapter");
    std::vector<std::string> names;
    while (stmt.step())
        names.push_back(stmt.text(0));
    return names;
}

class SqliteFlowStore::Writer : public FlowWriter {
  public:
    explicit Writer(SqliteFlowStore& store) : lock_(store.mutex_), db_(store.db_) {
        db_.execute("BEGIN IMMEDIATE");
        open_ = true;
        stmt_.emplace(db_,
                      "INSERT INTO flows (start_time, end_time, adapter, src_addr, src_host, "
                      "dst_addr, dst_host, protocol, dst_port, service, packets, bytes, "
                      "src_addr6, dst_addr6) "
                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    }

    ~Writer() override {
        stmt_.reset();
        if (!open_)
            return;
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
        stmt_->bind(4, r.ipv6 ? kNotIpv4 : std::int64_t{r.sourceAddress});
        stmt_->bind(5, std::string_view(r.sourceHost));
        stmt_->bind(6, r.ipv6 ? kNotIpv4 : std::int64_t{r.destinationAddress});
        stmt_->bind(7, std::string_view(r.destinationHost));
        stmt_->bind(8, std::int64_t{r.protocol});
        stmt_->bind(9, std::int64_t{r.destinationPort});
        stmt_->bind(10, std::string_view(r.service));
        stmt_->bind(11, r.packets);
        stmt_->bind(12, r.bytes);
        if (r.ipv6) {
            stmt_->bindBlob(13, r.sourceAddress6.data(), r.sourceAddress6.size());
            stmt_->bindBlob(14, r.destinationAddress6.data(), r.destinationAddress6.size());
        } else {
            stmt_->bindNull(13);
            stmt_->bindNull(14);
        }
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

std::unique_ptr<FlowWriter> SqliteFlowStore::writer() {
    return std::make_unique<Writer>(*this);
}

std::int64_t SqliteFlowStore::deleteBefore(std::int64_t time, std::int64_t limit) {
    std::lock_guard lock(mutex_);
    SqliteStatement stmt(db_,
                         "DELETE FROM flows WHERE id IN "
                         "(SELECT id FROM flows WHERE start_time < ? LIMIT ?)");
    stmt.bind(1, time);
    stmt.bind(2, limit);
    stmt.step();
    return sqlite3_changes(db_.handle());
}

void SqliteFlowStore::beginBulkLoad() {
    std::lock_guard lock(mutex_);
    for (const auto& index : kIndexes)
        db_.execute(std::string("DROP INDEX IF EXISTS ") + index[0]);
    // A crash during a bulk load loses the load, not the file's consistency
    // before it; each batch still commits as a whole.
    db_.execute("PRAGMA synchronous = OFF");
    // Building the indexes reads the whole table once; mapped, all of it would
    // stay resident in this process for no gain.
    db_.execute("PRAGMA mmap_size = 0");
}

void SqliteFlowStore::endBulkLoad() {
    std::lock_guard lock(mutex_);
    createIndexes();
    // Statistics let the planner choose between the time index and a filter's own.
    db_.execute("ANALYZE");
    db_.execute("PRAGMA synchronous = FULL");
    db_.execute("PRAGMA mmap_size = " + std::to_string(SqliteDatabase::kMapSize));
}

}  // namespace flowstore
