#include "suite/flowstore/sqlite/sqlite_flow_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <optional>

#include "suite/flow/protocol_names.h"
#include "suite/flowstore/keyed_totals.h"
#include "suite/flowstore/sqlite/flow_row_writer.h"
#include "suite/flowstore/sqlite/flow_selection.h"
#include "suite/flowstore/sqlite/flow_store_layout.h"
#include "suite/flowstore/sqlite/host_key.h"
#include "suite/flowstore/sqlite/sql_filter.h"
#include "suite/flowstore/sqlite/sqlite_blob_reader.h"
#include "suite/flowstore/sqlite/sqlite_transaction.h"
#include "suite/flowstore/sqlite/totals_block.h"
#include "suite/flowstore/sqlite/volume_tally.h"

namespace flowstore {
namespace {

// Flow rows read as totals of one flow each. Flows are stored about in the order of their
// start, so those of a span lie in a short run of ids: the run is read in table order (the
// unary plus keeps SQLite off the time index), which costs far less per flow than a visit
// through the index.
constexpr const char* kFlowRows =
    "SELECT adapter_id, src_id, dst_id, protocol, service_id, 1, packets, bytes, start_time "
    "FROM flow_rows WHERE id BETWEEN ?3 AND ?4 AND +start_time >= ?1 AND +start_time < ?2";
constexpr const char* kFlowIds =
    "SELECT MIN(id), MAX(id) FROM flow_rows WHERE start_time >= ? AND start_time < ?";

constexpr const char* kVolumeRows =
    "SELECT adapter_id, protocol, service_id, dimension, key_id, flows, packets, bytes, bucket "
    "FROM day_volumes WHERE bucket >= ? AND bucket < ?";

// The sums in columns 5 to 7. A bucket whose sum left the 64-bit range holds a real number
// there: no exact answer exists.
Totals sumsOf(const SqliteStatement& row) {
    if (!row.isInteger(7))
        refuseTotal("byte");
    if (!row.isInteger(6))
        refuseTotal("packet");
    if (!row.isInteger(5))
        refuseTotal("flow");
    return {row.integer(5), row.integer(6), row.integer(7)};
}

// The rows of a table keyed by time (bucket or start) in the span.
class RowsIn : public SqliteStatement {
  public:
    RowsIn(SqliteDatabase& db, const std::string& sql, TimeSpan span) : SqliteStatement(db, sql) {
        bind(1, span.from);
        bind(2, span.to);
    }
};

void tallyFlows(SqliteStatement& rows, const FlowSelection& selection, VolumeTally& tally) {
    // Columns are read as the tests need them: a host mask passes few rows.
    while (rows.step()) {
        const std::int64_t source = rows.integer(1);
        if (!selection.passesSource(source))
            continue;
        const std::int64_t destination = rows.integer(2);
        if (!selection.passesDestination(destination))
            continue;
        const std::int64_t protocol = rows.integer(3), service = rows.integer(4);
        if (selection.passes(rows.integer(0), protocol, service)) {
            tally.at(rows.integer(8));
            tally.add({source, destination, protocol, service}, sumsOf(rows));
        }
    }
}

// Every hour of the span that the query's adapter may have, a few blobs per hour.
void tallyHourBlocks(SqliteDatabase& db, TimeSpan span, const FlowSelection& selection,
                     VolumeTally& tally) {
    const auto adapter = selection.adapterId();
    RowsIn blocks(db,
                  std::string("SELECT id, adapter_id, bucket FROM hour_blocks WHERE bucket >= ? "
                              "AND bucket < ?") +
                      (adapter ? " AND adapter_id = ?3" : ""),
                  span);
    if (adapter)
        blocks.bind(3, *adapter);
    SqliteBlobReader reader(db, "hour_blocks", "entries");
    BlockEntry e;
    while (blocks.step()) {
        const std::int64_t adapterId = blocks.integer(1);
        tally.at(blocks.integer(2));
        for (BlockEntries entries(reader.read(blocks.integer(0))); entries.next(e);) {
            if (selection.passesSource(e.source) && selection.passesDestination(e.destination) &&
                selection.passes(adapterId, e.protocol, e.service))
                tally.add({e.source, e.destination, e.protocol, e.service}, e.totals);
        }
    }
}

void tallyVolumes(RowsIn&& rows, const FlowSelection& selection, VolumeTally& tally) {
    while (rows.step()) {
        if (selection.passes(rows.integer(0), rows.integer(1), rows.integer(2))) {
            tally.at(rows.integer(8));
            tally.add(static_cast<FlowDimension>(rows.integer(3)), rows.integer(4), sumsOf(rows));
        }
    }
}

// The flows of a span one by one, in the run of ids they occupy.
void tallyFlowSpan(SqliteDatabase& db, TimeSpan span, const FlowSelection& selection,
                   VolumeTally& tally) {
    RowsIn ids(db, kFlowIds, span);
    if (!ids.step() || !ids.isInteger(0))
        return;
    RowsIn flows(db, kFlowRows, span);
    flows.bind(3, ids.integer(0));
    flows.bind(4, ids.integer(1));
    tallyFlows(flows, selection, tally);
}

bool counted(const std::vector<Totals>& sums, std::int64_t id) {
    return static_cast<std::size_t>(id) < sums.size() && sums[static_cast<std::size_t>(id)].flows;
}

void addRow(KeyedTotals& rows, const std::vector<Totals>& sums, std::int64_t id,
            std::string_view key, std::string_view address = {}) {
    const Totals& t = sums[static_cast<std::size_t>(id)];
    rows.add(key, t.flows, t.packets, t.bytes, address);
}

// The key texts come from the dictionaries, once per counted id.
FlowVolumes volumesOf(SqliteDatabase& db, const VolumeTally& tally) {
    KeyedTotals sources, destinations, protocols, services;
    const auto& sourceSums = tally.sums(FlowDimension::SourceHost);
    const auto& destinationSums = tally.sums(FlowDimension::DestinationHost);
    SqliteStatement hosts(db, "SELECT id, addr, addr6, name FROM hosts");
    while (hosts.step()) {
        const std::int64_t id = hosts.integer(0);
        const bool source = counted(sourceSums, id), destination = counted(destinationSums, id);
        if (!source && !destination)
            continue;
        const std::string key = hostKey(hosts), address = hostAddress(hosts);
        if (source)
            addRow(sources, sourceSums, id, key, address);
        if (destination)
            addRow(destinations, destinationSums, id, key, address);
    }
    const auto& protocolSums = tally.sums(FlowDimension::Protocol);
    for (std::size_t p = 0; p < protocolSums.size(); ++p)
        if (protocolSums[p].flows)
            addRow(protocols, protocolSums, static_cast<std::int64_t>(p),
                   protocolName(static_cast<int>(p)));
    const auto& serviceSums = tally.sums(FlowDimension::Service);
    SqliteStatement names(db, "SELECT id, port, name FROM services");
    while (names.step()) {
        const std::int64_t id = names.integer(0);
        if (counted(serviceSums, id))
            addRow(services, serviceSums, id,
                   names.textView(2).empty() ? std::to_string(names.integer(1)) : names.text(2));
    }
    return {sources.rows(), destinations.rows(), protocols.rows(), services.rows()};
}

}  // namespace

SqliteFlowStore::SqliteFlowStore(const std::string& path, OpenMode mode)
    : db_(path, mode == OpenMode::ReadOnly), dictionary_(db_) {
    const Layout layout = layoutOf(db_);
    if (mode == OpenMode::ReadOnly) {
        if (layout == Layout::None)
            throw FlowStoreError(path + ": not a flow store (no table flows)");
        if (layout != Layout::Current)
            throw FlowStoreError(earlierLayoutRefusal(path, layout));
        return;
    }
    // Write-ahead logging: a writer killed half-way leaves only frames that readers ignore,
    // so reports, which open the store read-only, go on working; the rollback journal would
    // leave a hot journal that only a writer may roll back. Readers also see the last
    // committed batch while a collector writes the next one. The log and its index stay on
    // disk after the last writer (emptied), so that a reader without the right to create
    // files in the folder can still open the store.
    db_.execute("PRAGMA journal_mode = WAL");
    db_.execute("PRAGMA journal_size_limit = 0");
    db_.keepWriteAheadLog();
    if (layout == Layout::None) {
        SqliteTransaction create(db_);
        if (layoutOf(db_) == Layout::None)  // another writer may have been first
            createLayout(db_);
        create.commit();
    } else if (layout == Layout::First) {
        migrateFirstLayout(db_);
    } else if (layout == Layout::Second) {
        migrateSecondLayout(db_);
    }
}

std::optional<TimeSpan> SqliteFlowStore::storedStarts() {
    // One aggregate per query: SQLite answers each from the end of the time index.
    SqliteStatement span(db_,
                         "SELECT (SELECT MIN(start_time) FROM flow_rows), "
                         "(SELECT MAX(start_time) FROM flow_rows)");
    if (!span.step() || !span.isInteger(0))
        return std::nullopt;
    return TimeSpan{span.integer(0), span.integer(1)};
}

FlowVolumes SqliteFlowStore::aggregateAll(const FlowQuery& query) {
    return pass(query, nullptr);
}

FlowVolumes SqliteFlowStore::pass(const FlowQuery& query, SeriesTally* series) {
    const FlowFilter filter = parseFlowFilter(query);
    std::lock_guard lock(mutex_);
    // One read transaction: totals and flows from the same committed state. The thread that
    // holds a writer reads inside the writer's transaction instead.
    const bool ownTransaction = sqlite3_get_autocommit(db_.handle()) != 0;
    if (openRows_)
        openRows_->flush();                 // the writer's flows so far, with their totals
    std::optional<SqliteTransaction> read;  // ends with the answer; it wrote nothing
    if (ownTransaction)
        read.emplace(db_, SqliteTransaction::Kind::Read);
    const FlowSelection selection(db_, filter);
    const auto starts = storedStarts();
    if (selection.matchesNothing() || !starts)
        return {};
    const std::optional<TimeSpan> days =
        TimeSpan{bucketOf(starts->from, kDay), bucketOf(starts->to, kDay) + kDay};
    // No flows lie outside the stored days: bounding the period by them changes nothing and
    // gives an open end whole days.
    const TimeSpan period{std::max(filter.values.from.value_or(days->from), days->from),
                          std::min(filter.values.to.value_or(days->to), days->to)};
    const PeriodPieces pieces = splitPeriod(period);
    VolumeTally tally;
    // A series of hours reads whole days by their hours, one of minutes (the traffic of at most
    // three hours) reads everything flow by flow.
    std::int64_t finest = kDay;
    if (series != nullptr) {
        series->start(seriesSpan(filter.values.from, filter.values.to, starts->from, starts->to));
        finest = series->step();
        tally.follow(series);
    }
    // The volumes of whole days know no pairs of hosts; a query that names hosts reads the
    // days' hours, whose blocks cost less to read than a day's totals row by row.
    if (pieces.days && finest < kHour)
        tallyFlowSpan(db_, *pieces.days, selection, tally);
    else if (pieces.days && (selection.narrowsHosts() || finest < kDay))
        tallyHourBlocks(db_, *pieces.days, selection, tally);
    else if (pieces.days)
        tallyVolumes(RowsIn(db_, kVolumeRows, *pieces.days), selection, tally);
    for (const TimeSpan& span : pieces.hours) {
        if (finest < kHour)
            tallyFlowSpan(db_, span, selection, tally);
        else
            tallyHourBlocks(db_, span, selection, tally);
    }
    for (const TimeSpan& span : pieces.flows)
        tallyFlowSpan(db_, span, selection, tally);
    return volumesOf(db_, tally);
}

std::vector<std::string> SqliteFlowStore::adapters() {
    std::lock_guard lock(mutex_);
    // Adapters whose flows have all expired are left out. Days of every adapter interleave in
    // the volumes, so the search for a present one ends at once.
    SqliteStatement stmt(db_,
                         "SELECT name FROM adapters a WHERE EXISTS "
                         "(SELECT 1 FROM day_volumes v WHERE v.adapter_id = a.id) ORDER BY name");
    std::vector<std::string> names;
    while (stmt.step())
        names.push_back(stmt.text(0));
    return names;
}

class SqliteFlowStore::Writer : public FlowWriter {
  public:
    explicit Writer(SqliteFlowStore& store)
        : lock_(store.mutex_),
          store_(store),
          dictionary_(store.dictionary_),
          transaction_(store.db_) {
        rows_.emplace(store.db_, dictionary_);
        store_.openRows_ = &*rows_;
    }

    ~Writer() override {
        store_.openRows_ = nullptr;
        rows_.reset();
        // The transaction rolls back after this body: the ids the dictionary handed out in it
        // go with it.
        if (transaction_.open())
            dictionary_.forget();
    }

    void add(const FlowRecord& r) override { rows_->add(r); }

    void commit() override {
        rows_->flush();
        store_.openRows_ = nullptr;
        rows_.reset();
        transaction_.commit();
    }

  private:
    std::unique_lock<std::recursive_mutex> lock_;
    SqliteFlowStore& store_;
    FlowDictionary& dictionary_;
    SqliteTransaction transaction_;
    std::optional<FlowRowWriter> rows_;
};

std::unique_ptr<FlowWriter> SqliteFlowStore::writer() {
    return std::make_unique<Writer>(*this);
}

// The oldest flows go first, with their share of the totals, so that the totals always
// equal the sum of the flows left.
std::int64_t SqliteFlowStore::deleteBefore(std::int64_t time, std::int64_t limit) {
    std::lock_guard lock(mutex_);
    SqliteTransaction transaction(db_);
    std::vector<std::int64_t> ids;
    {
        TotalsChanges totals(db_, HourBlocks::Merge::Always);
        SqliteStatement old(db_,
                            "SELECT id, start_time, adapter_id, src_id, dst_id, protocol, "
                            "service_id, packets, bytes FROM flow_rows WHERE start_time < ? "
                            "ORDER BY start_time LIMIT ?");
        old.bind(1, time);
        old.bind(2, limit);
        while (old.step()) {
            ids.push_back(old.integer(0));
            totals.add({old.integer(1), old.integer(2), old.integer(3), old.integer(4),
                        old.integer(5), old.integer(6)},
                       {-1, -old.integer(7), -old.integer(8)});
        }
        old.reset();
        totals.flush();
    }
    SqliteStatement remove(db_, "DELETE FROM flow_rows WHERE id = ?");
    for (const std::int64_t id : ids) {
        remove.bind(1, id);
        remove.step();
        remove.reset();
    }
    SqliteStatement empty(db_, "DELETE FROM day_volumes WHERE bucket < ? AND flows = 0");
    empty.bind(1, bucketOf(time, kDay) + kDay);
    empty.step();
    transaction.commit();
    return static_cast<std::int64_t>(ids.size());
}

// The back end for names without a scheme: files. Named in the library's link options, so that
// programs that only open stores by name keep it.
extern "C" const bool flowtally_sqlite_backend = registerFlowStoreBackend(
    {"", [](const std::string& path, OpenMode mode) -> std::unique_ptr<FlowStore> {
         return std::make_unique<SqliteFlowStore>(path, mode);
     }});

}  // namespace flowstore
