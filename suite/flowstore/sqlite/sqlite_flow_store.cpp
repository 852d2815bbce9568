#include "suite/flowstore/sqlite/sqlite_flow_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <optional>

#include "suite/flow/ipv4_address.h"
#include "suite/flow/ipv6_address.h"
#include "suite/flow/protocol_names.h"
#include "suite/flowstore/keyed_totals.h"
#include "suite/flowstore/sqlite/block_reader.h"
#include "suite/flowstore/sqlite/bucket_blocks.h"
#include "suite/flowstore/sqlite/flow_minutes.h"
#include "suite/flowstore/sqlite/flow_row_writer.h"
#include "suite/flowstore/sqlite/flow_selection.h"
#include "suite/flowstore/sqlite/flow_store_layout.h"
#include "suite/flowstore/sqlite/sql_filter.h"
#include "suite/flowstore/sqlite/sqlite_transaction.h"
#include "suite/flowstore/sqlite/totals_block.h"
#include "suite/flowstore/sqlite/volume_tally.h"

namespace flowstore {
namespace {

// Flow rows read as totals of one flow each: the run of ids of the span's minutes, in table
// order (see flow_minutes.h).
constexpr const char* kFlowRows =
    "SELECT adapter_id, src_id, dst_id, protocol, service_id, 1, packets, bytes FROM flow_rows "
    "WHERE id BETWEEN ?3 AND ?4 AND start_time >= ?1 AND start_time < ?2";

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
        if (selection.passes(rows.integer(0), protocol, service))
            tally.add({source, destination, protocol, service}, sumsOf(rows));
    }
}

// Calls `use` with each entry of every block of the span that the query's adapter may have, a
// few blocks per bucket, and the block's adapter.
template <typename Use>
void forEachEntry(SqliteDatabase& db, const BlockTable& table, TimeSpan span,
                  const FlowSelection& selection, Use use) {
    const auto adapter = selection.adapterId();
    RowsIn blocks(db,
                  std::string("SELECT id, adapter_id FROM ") + table.name +
                      " WHERE bucket >= ? AND bucket < ?" + (adapter ? " AND adapter_id = ?3" : ""),
                  span);
    if (adapter)
        blocks.bind(3, *adapter);
    BlockReader reader(db, table.name);
    BlockEntry e;
    while (blocks.step()) {
        const std::int64_t adapterId = blocks.integer(1);
        for (reader.open(blocks.integer(0)); reader.next(e);)
            use(adapterId, e);
    }
}

// The minute or hour totals of the span: every filter is a test on an entry's keys.
void tallyBlocks(SqliteDatabase& db, const BlockTable& table, TimeSpan span,
                 const FlowSelection& selection, VolumeTally& tally) {
    forEachEntry(db, table, span, selection, [&](std::int64_t adapter, const BlockEntry& e) {
        if (selection.passesSource(e.source) && selection.passesDestination(e.destination) &&
            selection.passes(adapter, e.protocol, e.service))
            tally.add({e.source, e.destination, e.protocol, e.service}, e.totals);
    });
}

// The day totals of the span, one dimension per entry: for queries that name no host.
void tallyDays(SqliteDatabase& db, TimeSpan span, const FlowSelection& selection,
               VolumeTally& tally) {
    forEachEntry(db, kDayBlocks, span, selection, [&](std::int64_t adapter, const BlockEntry& e) {
        const VolumeEntry v = volumeOf(e);
        if (selection.passes(adapter, v.protocol, v.service))
            tally.add(static_cast<FlowDimension>(v.dimension), v.key, v.totals);
    });
}

// A span inside an hour: its whole minutes from their totals, the seconds at its edges flow
// by flow.
void tallyEdge(SqliteDatabase& db, TimeSpan span, const FlowSelection& selection,
               VolumeTally& tally) {
    std::vector<TimeSpan> flowSpans;
    if (const auto minutes = wholeBuckets(span, kMinute)) {
        tallyBlocks(db, kMinuteBlocks, *minutes, selection, tally);
        for (const TimeSpan edge :
             {TimeSpan{span.from, minutes->from}, TimeSpan{minutes->to, span.to}})
            if (edge.from < edge.to)
                flowSpans.push_back(edge);
    } else {
        flowSpans.push_back(span);
    }
    for (const TimeSpan& flowSpan : flowSpans) {
        const auto ids = flowIdsIn(db, flowSpan);
        if (!ids)
            continue;
        RowsIn flows(db, kFlowRows, flowSpan);
        flows.bind(3, ids->first);
        flows.bind(4, ids->second);
        tallyFlows(flows, selection, tally);
    }
}

bool counted(const std::vector<Totals>& sums, std::int64_t id) {
    return static_cast<std::size_t>(id) < sums.size() && sums[static_cast<std::size_t>(id)].flows;
}

void addRow(KeyedTotals& rows, const std::vector<Totals>& sums, std::int64_t id,
            std::string_view key) {
    const Totals& t = sums[static_cast<std::size_t>(id)];
    rows.add(key, t.flows, t.packets, t.bytes);
}

std::string hostKey(const SqliteStatement& host) {
    if (!host.textView(3).empty())
        return host.text(3);
    if (host.integer(1) != kNotIpv4)
        return formatIpv4(static_cast<std::uint32_t>(host.integer(1)));
    Ipv6Address address{};
    const std::string_view bytes = host.blob(2);
    std::copy_n(bytes.begin(), std::min(bytes.size(), address.size()), address.begin());
    return formatIpv6(address);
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
        const std::string key = hostKey(hosts);
        if (source)
            addRow(sources, sourceSums, id, key);
        if (destination)
            addRow(destinations, destinationSums, id, key);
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
    } else if (layout == Layout::Third) {
        migrateThirdLayout(db_);
    }
}

std::optional<TimeSpan> SqliteFlowStore::storedDays() {
    // Both ends of the minutes' table.
    SqliteStatement span(db_, "SELECT MIN(bucket), MAX(bucket) FROM flow_minutes");
    if (!span.step() || !span.isInteger(0))
        return std::nullopt;
    return TimeSpan{bucketOf(span.integer(0), kDay), bucketOf(span.integer(1), kDay) + kDay};
}

FlowVolumes SqliteFlowStore::aggregateAll(const FlowQuery& query) {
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
    const auto days = storedDays();
    if (selection.matchesNothing() || !days)
        return {};
    // No flows lie outside the stored days: bounding the period by them changes nothing and
    // gives an open end whole days.
    const TimeSpan period{std::max(filter.values.from.value_or(days->from), days->from),
                          std::min(filter.values.to.value_or(days->to), days->to)};
    const PeriodPieces pieces = splitPeriod(period);
    VolumeTally tally;
    // The day totals know no pairs of hosts; a query that names hosts reads the days' hours.
    if (pieces.days && selection.narrowsHosts())
        tallyBlocks(db_, kHourBlocks, *pieces.days, selection, tally);
    else if (pieces.days)
        tallyDays(db_, *pieces.days, selection, tally);
    for (const TimeSpan& span : pieces.hours)
        tallyBlocks(db_, kHourBlocks, span, selection, tally);
    for (const TimeSpan& span : pieces.flows)
        tallyEdge(db_, span, selection, tally);
    return volumesOf(db_, tally);
}

std::vector<std::string> SqliteFlowStore::adapters() {
    std::lock_guard lock(mutex_);
    // Adapters whose flows have all expired are left out: retention merges the minutes it
    // changes, which drops their emptied keys and blocks. Minutes of every adapter interleave,
    // so the search for a present one ends soon.
    SqliteStatement stmt(db_,
                         "SELECT name FROM adapters a WHERE EXISTS "
                         "(SELECT 1 FROM minute_blocks m WHERE m.adapter_id = a.id) ORDER BY name");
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

// Flows go in the order of their ids, about that of their start, with their share of the
// totals, so that the totals always equal the sum of the flows left.
std::int64_t SqliteFlowStore::deleteBefore(std::int64_t time, std::int64_t limit) {
    std::lock_guard lock(mutex_);
    SqliteTransaction transaction(db_);
    const auto range = flowIdsBefore(db_, time);
    std::vector<std::int64_t> ids;
    // The minutes merge at once, so that an adapter whose flows all went leaves no block.
    TotalsChanges totals(db_, BucketBlocks::Merge::Always);
    if (range) {
        SqliteStatement old(db_,
                            "SELECT id, start_time, adapter_id, src_id, dst_id, protocol, "
                            "service_id, packets, bytes FROM flow_rows WHERE id BETWEEN ? AND ? "
                            "AND start_time < ? ORDER BY id LIMIT ?");
        old.bind(1, range->first);
        old.bind(2, range->second);
        old.bind(3, time);
        old.bind(4, limit);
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
    // Once no flow before the cut is left, the buckets that end by then hold only zeros.
    const bool allGone = static_cast<std::int64_t>(ids.size()) < limit;
    if (allGone)
        totals.dropBefore(time);
    forgetFlowMinutes(db_, allGone ? std::optional(time) : std::nullopt);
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
