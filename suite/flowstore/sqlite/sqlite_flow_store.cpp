#include "suite/flowstore/sqlite/sqlite_flow_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <optional>

#include "suite/flow/protocol_names.h"
#include "suite/flowstore/keyed_totals.h"
#include "suite/flowstore/sqlite/block_reader.h"
#include "suite/flowstore/sqlite/bucket_blocks.h"
#include "suite/flowstore/sqlite/dictionary_keys.h"
#include "suite/flowstore/sqlite/flow_minutes.h"
#include "suite/flowstore/sqlite/flow_row_writer.h"
#include "suite/flowstore/sqlite/flow_selection.h"
#include "suite/flowstore/sqlite/flow_store_layout.h"
#include "suite/flowstore/sqlite/host_key.h"
#include "suite/flowstore/sqlite/sql_filter.h"
#include "suite/flowstore/sqlite/sqlite_transaction.h"
#include "suite/flowstore/sqlite/totals_block.h"
#include "suite/flowstore/sqlite/volume_tally.h"

namespace flowstore {
namespace {

// Flow rows read as totals of one flow each: the run of ids of the span's minutes, in table
// order (see flow_minutes.h).
constexpr const char* kFlowRows =
    "SELECT adapter_id, src_id, dst_id, protocol, service_id, 1, packets, bytes, start_time "
    "FROM flow_rows WHERE id BETWEEN ?3 AND ?4 AND start_time >= ?1 AND start_time < ?2";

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

// Calls `use` with each entry of every block of the span that the query's adapter may have, a
// few blocks per bucket, and the block's adapter; the tally learns each block's bucket.
template <typename Use>
void forEachEntry(SqliteDatabase& db, const BlockTable& table, TimeSpan span,
                  const FlowSelection& selection, VolumeTally& tally, Use use) {
    const auto adapter = selection.adapterId();
    RowsIn blocks(db,
                  std::string("SELECT id, adapter_id, bucket FROM ") + table.name +
                      " WHERE bucket >= ? AND bucket < ?" + (adapter ? " AND adapter_id = ?3" : ""),
                  span);
    if (adapter)
        blocks.bind(3, *adapter);
    BlockReader reader(db, table.name);
    while (blocks.step()) {
        const std::int64_t adapterId = blocks.integer(1);
        tally.at(blocks.integer(2));
        reader.open(blocks.integer(0));
        while (reader.nextEach([&](const BlockEntry& e) { use(adapterId, e); })) {
        }
    }
}

// The minute or hour totals of the span: every filter is a test on an entry's keys.
void tallyBlocks(SqliteDatabase& db, const BlockTable& table, TimeSpan span,
                 const FlowSelection& selection, VolumeTally& tally) {
    forEachEntry(db, table, span, selection, tally, [&](std::int64_t adapter, const BlockEntry& e) {
        if (selection.passesSource(e.source) && selection.passesDestination(e.destination) &&
            selection.passes(adapter, e.protocol, e.service))
            tally.add({e.source, e.destination, e.protocol, e.service}, e.totals);
    });
}

// The hour volumes or day totals of the span, one dimension per entry: for queries that name
// no host.
void tallyVolumes(SqliteDatabase& db, const BlockTable& table, TimeSpan span,
                  const FlowSelection& selection, VolumeTally& tally) {
    forEachEntry(db, table, span, selection, tally, [&](std::int64_t adapter, const BlockEntry& e) {
        const VolumeEntry v = volumeOf(e);
        if (selection.passes(adapter, v.protocol, v.service))
            tally.add(static_cast<FlowDimension>(v.dimension), v.key, v.totals);
    });
}

// The minute totals of the span into the series alone, for a pass whose volumes come from
// coarser totals: a minute's entries then cost an add to one dimension's series, not four
// dimensions' sums.
void tallyMinuteSeries(SqliteDatabase& db, TimeSpan span, const FlowSelection& selection,
                       SeriesTally& series) {
    VolumeTally times;  // only follows the blocks' times into the series
    times.follow(&series);
    const auto dimension = static_cast<std::size_t>(series.dimension());
    forEachEntry(
        db, kMinuteBlocks, span, selection, times, [&](std::int64_t adapter, const BlockEntry& e) {
            if (selection.passes(adapter, e.protocol, e.service))
                series.add(std::array{e.source, e.destination, e.protocol, e.service}[dimension],
                           e.totals);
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

// Adds a row of the id's sums, with the host's address (empty for services). A key that is no
// name (an address, a port) never repeats, unless a name looks like one: then the caller merges
// before it takes the rows.
void addRow(KeyedTotals& rows, const Totals& t, const DictionaryKey& key,
            std::string_view address) {
    if (key.named)
        rows.add(key.text, t.flows, t.packets, t.bytes, address);
    else
        rows.addDistinct(key.text, t.flows, t.packets, t.bytes, address);
}

// The addresses of named hosts, which their keys do not show; an unnamed host's key is its
// address. Ids are asked for in ascending order, and a site's named hosts lie close together
// among the ids (a few thousand of an Internet link's hundred thousand hosts): the rows between
// two of them are stepped over, and the table's tree searched only across a wider gap.
class NamedHostAddresses {
  public:
    explicit NamedHostAddresses(SqliteDatabase& db)
        : hosts_(db, "SELECT id, addr, addr6, name FROM hosts WHERE id >= ?") {}

    std::string_view of(std::int64_t id, const DictionaryKey& key) {
        if (!key.named)
            return key.text;
        if (!onRow_ || id < rowId_ || id - rowId_ > kStepped)
            seek(id);
        while (onRow_ && rowId_ < id)
            next();
        address_ = onRow_ && rowId_ == id ? hostAddress(hosts_) : std::string();
        return address_;
    }

  private:
    // A step costs a tenth of a search or less.
    static constexpr std::int64_t kStepped = 8;

    void seek(std::int64_t id) {
        hosts_.reset();
        hosts_.bind(1, id);
        next();
    }
    void next() {
        onRow_ = hosts_.step();
        rowId_ = onRow_ ? hosts_.integer(0) : 0;
    }

    SqliteStatement hosts_;
    std::string address_;
    bool onRow_ = false;
    std::int64_t rowId_ = 0;
};

// A name made of the characters of addresses and ports only may equal another entry's key.
bool mayLookLikeAKey(const DictionaryKey& key) {
    return key.named &&
           key.text.find_first_not_of("0123456789abcdefABCDEF.:") == std::string_view::npos;
}

// The rows of the dimensions that a dictionary keys (the hosts' two, or the services), read
// once per counted id in ascending order, and the memory of their sums let go.
void keyRows(SqliteDatabase& db, const DictionaryKeysTable& table, VolumeTally& tally,
             std::initializer_list<FlowDimension> dimensions, FlowVolumes& volumes) {
    const bool hosts = std::string_view(table.name) == kHostKeys.name;
    std::optional<NamedHostAddresses> addresses;
    if (hosts)
        addresses.emplace(db);
    std::array<KeyedTotals, 2> rows;
    std::size_t lowest = SIZE_MAX, highest = 0;
    for (std::size_t d = 0; d < dimensions.size(); ++d) {
        const FlowDimension dimension = dimensions.begin()[d];
        if (tally.size(dimension) == 0)
            continue;
        const std::size_t keys = tally.count(dimension);
        // About the length of a dotted address per key.
        rows[d].reserve(keys, keys * 14);
        lowest = std::min(lowest, tally.lowest(dimension));
        highest = std::max(highest, tally.highest(dimension));
    }
    DictionaryKeys keys(db, table);
    bool mayRepeat = false;
    for (std::size_t id = lowest; id <= highest && lowest != SIZE_MAX; ++id) {
        const auto i = static_cast<std::int64_t>(id);
        bool keyed = false;
        DictionaryKey key;
        std::string_view address;
        for (std::size_t d = 0; d < dimensions.size(); ++d) {
            const FlowDimension dimension = dimensions.begin()[d];
            if (!tally.counted(dimension, i))
                continue;
            if (!keyed) {
                key = keys.key(i);
                mayRepeat = mayRepeat || mayLookLikeAKey(key);
                if (addresses)
                    address = addresses->of(i, key);
                keyed = true;
            }
            addRow(rows[d], tally.sum(dimension, i), key, address);
        }
    }
    // The sums are all in the rows now: their memory goes before the rows are made.
    for (const FlowDimension dimension : dimensions)
        tally.release(dimension);
    for (std::size_t d = 0; d < dimensions.size(); ++d) {
        const FlowDimension dimension = dimensions.begin()[d];
        if (mayRepeat)
            rows[d].merge();
        volumes[static_cast<std::size_t>(dimension)] = std::move(rows[d]).rows();
    }
}

FlowVolumes volumesOf(SqliteDatabase& db, VolumeTally& tally) {
    FlowVolumes volumes;
    keyRows(db, kHostKeys, tally, {FlowDimension::SourceHost, FlowDimension::DestinationHost},
            volumes);
    KeyedTotals protocols;
    for (std::size_t p = 0; p < tally.size(FlowDimension::Protocol); ++p)
        if (tally.counted(FlowDimension::Protocol, static_cast<std::int64_t>(p))) {
            const Totals& t = tally.sum(FlowDimension::Protocol, static_cast<std::int64_t>(p));
            protocols.add(protocolName(static_cast<int>(p)), t.flows, t.packets, t.bytes);
        }
    volumes[2] = std::move(protocols).rows();
    keyRows(db, kServiceKeys, tally, {FlowDimension::Service}, volumes);
    return volumes;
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
    } else if (layout == Layout::Fourth) {
        migrateFourthLayout(db_);
    } else if (layout == Layout::Fifth) {
        migrateFifthLayout(db_);
    }
}

std::optional<TimeSpan> SqliteFlowStore::storedMinutes() {
    // Both ends of the minutes' table.
    SqliteStatement span(db_, "SELECT MIN(bucket), MAX(bucket) FROM flow_minutes");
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
    const auto minutes = storedMinutes();
    if (selection.matchesNothing() || !minutes)
        return {};
    const std::optional<TimeSpan> days =
        TimeSpan{bucketOf(minutes->from, kDay), bucketOf(minutes->to, kDay) + kDay};
    // No flows lie outside the stored days: bounding the period by them changes nothing and
    // gives an open end whole days.
    const TimeSpan period{std::max(filter.values.from.value_or(days->from), days->from),
                          std::min(filter.values.to.value_or(days->to), days->to)};
    const PeriodPieces pieces = splitPeriod(period);
    SqliteStatement largest(db_,
                            "SELECT COALESCE((SELECT MAX(id) FROM hosts), 0), "
                            "COALESCE((SELECT MAX(id) FROM services), 0)");
    largest.step();
    const std::int64_t hosts = largest.integer(0) + 1, services = largest.integer(1) + 1;
    largest.reset();
    VolumeTally tally({static_cast<std::size_t>(hosts), static_cast<std::size_t>(hosts), 256,
                       static_cast<std::size_t>(services)});
    // A series of hours reads whole days by their hours, one of minutes (the traffic of at most
    // a few hours) reads the minutes' totals.
    std::int64_t finest = kDay;
    if (series != nullptr) {
        // The minutes bound the stored flows' starts as closely as a series needs: its span
        // begins on a day and ends with an hour.
        series->start(seriesSpan(filter.values.from, filter.values.to, minutes->from, minutes->to));
        finest = series->step();
        tally.follow(series);
    }
    // The volumes know no pairs of hosts: a query that names hosts reads the hours' full keys,
    // which on an Internet link hold about an entry per flow; any other the hours' volumes
    // where it needs hours (a series of hours, the hours at a period's edges).
    const bool byHosts = selection.narrowsHosts();
    auto tallyHours = [&](TimeSpan span) {
        if (finest < kHour && !byHosts) {
            // Whole hours' volumes from the hours' or days' totals, which hold a fraction of
            // the minutes' full keys; the minutes only for the series.
            tally.follow(nullptr);
            if (span.from % kDay == 0 && span.to % kDay == 0)
                tallyVolumes(db_, kDayBlocks, span, selection, tally);
            else
                tallyVolumes(db_, kHourVolumeBlocks, span, selection, tally);
            tally.follow(series);
            tallyMinuteSeries(db_, span, selection, *series);
        } else if (finest < kHour) {
            tallyBlocks(db_, kMinuteBlocks, span, selection, tally);
        } else if (byHosts)
            tallyBlocks(db_, kHourBlocks, span, selection, tally);
        else
            tallyVolumes(db_, kHourVolumeBlocks, span, selection, tally);
    };
    if (pieces.days && (byHosts || finest < kDay))
        tallyHours(*pieces.days);
    else if (pieces.days)
        tallyVolumes(db_, kDayBlocks, *pieces.days, selection, tally);
    for (const TimeSpan& span : pieces.hours)
        tallyHours(span);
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
