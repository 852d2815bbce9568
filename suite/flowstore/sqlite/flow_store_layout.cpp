#include "suite/flowstore/sqlite/flow_store_layout.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "suite/flowstore/sqlite/bucket_blocks.h"
#include "suite/flowstore/sqlite/bucket_totals.h"
#include "suite/flowstore/sqlite/dictionary_keys.h"
#include "suite/flowstore/sqlite/flow_dictionary.h"
#include "suite/flowstore/sqlite/flow_minutes.h"
#include "suite/flowstore/sqlite/flow_row_writer.h"
#include "suite/flowstore/sqlite/sqlite_transaction.h"
#include "suite/flowstore/sqlite/totals_block.h"

namespace flowstore {
namespace {

// Host addresses: IPv4 in addr (addr6 empty); IPv6 in addr6 with addr = -1.
constexpr const char* kTables = R"(
CREATE TABLE adapters (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);
CREATE TABLE hosts (
  id    INTEGER PRIMARY KEY,
  addr  INTEGER NOT NULL,
  addr6 BLOB    NOT NULL,
  name  TEXT    NOT NULL,
  UNIQUE (addr, addr6, name)
);
CREATE TABLE services (
  id   INTEGER PRIMARY KEY,
  port INTEGER NOT NULL,
  name TEXT    NOT NULL,
  UNIQUE (port, name)
);
CREATE TABLE flow_rows (
  id         INTEGER PRIMARY KEY,
  start_time INTEGER NOT NULL,
  end_time   INTEGER NOT NULL,
  adapter_id INTEGER NOT NULL,
  src_id     INTEGER NOT NULL,
  dst_id     INTEGER NOT NULL,
  protocol   INTEGER NOT NULL,
  service_id INTEGER NOT NULL,
  packets    INTEGER NOT NULL,
  bytes      INTEGER NOT NULL
);
CREATE VIEW flows AS
SELECT r.id, r.start_time, r.end_time, a.name AS adapter,
       s.addr AS src_addr, s.name AS src_host, d.addr AS dst_addr, d.name AS dst_host,
       r.protocol, v.port AS dst_port, v.name AS service, r.packets, r.bytes,
       NULLIF(s.addr6, x'') AS src_addr6, NULLIF(d.addr6, x'') AS dst_addr6
FROM flow_rows r
JOIN adapters a ON a.id = r.adapter_id
JOIN hosts s ON s.id = r.src_id
JOIN hosts d ON d.id = r.dst_id
JOIN services v ON v.id = r.service_id;
)";

bool hasTable(SqliteDatabase& db, const char* name) {
    SqliteStatement s(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    s.bind(1, std::string_view(name));
    return s.step();
}

bool hasColumn(SqliteDatabase& db, const char* table, const char* column) {
    SqliteStatement s(db, "SELECT 1 FROM pragma_table_info(?) WHERE name = ?");
    s.bind(1, std::string_view(table));
    s.bind(2, std::string_view(column));
    return s.step();
}

FlowRecord firstLayoutRecord(const SqliteStatement& s) {
    FlowRecord r;
    r.startTime = s.integer(0);
    r.endTime = s.integer(1);
    r.adapter = s.text(2);
    r.sourceHost = s.text(4);
    r.destinationHost = s.text(6);
    r.protocol = static_cast<int>(s.integer(7));
    r.destinationPort = static_cast<int>(s.integer(8));
    r.service = s.text(9);
    r.packets = s.integer(10);
    r.bytes = s.integer(11);
    const std::string_view source6 = s.blob(12), destination6 = s.blob(13);
    if (s.integer(3) == kNotIpv4 && source6.size() == 16 && destination6.size() == 16) {
        r.ipv6 = true;
        std::copy(source6.begin(), source6.end(), r.sourceAddress6.begin());
        std::copy(destination6.begin(), destination6.end(), r.destinationAddress6.begin());
    } else {
        r.sourceAddress = static_cast<std::uint32_t>(s.integer(3));
        r.destinationAddress = static_cast<std::uint32_t>(s.integer(5));
    }
    return r;
}

// Runs `convert` in one write transaction if the store is still of the layout `from`: another
// writer may have converted it while this one waited for the lock.
template <typename Convert>
void migrate(SqliteDatabase& db, Layout from, Convert convert) {
    SqliteTransaction transaction(db);
    if (layoutOf(db) == from)
        convert();
    transaction.commit();
}

// A row's sums; a sum that had left the 64-bit range is a real number, written as two pieces
// whose total leaves it again, so that reports go on refusing it.
void writeSums(BucketBlocks& blocks, const TotalsKey& key, const SqliteStatement& row) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    Totals sums, beyond;
    std::int64_t Totals::*fields[] = {&Totals::flows, &Totals::packets, &Totals::bytes};
    for (int i = 0; i < 3; ++i) {
        const bool exact = row.isInteger(6 + i);
        sums.*fields[i] = exact ? row.integer(6 + i) : kMax;
        beyond.*fields[i] = exact ? 0 : 1;
    }
    blocks.write(key, sums);
    if (beyond.flows || beyond.packets || beyond.bytes)
        blocks.write(key, beyond);
}

// Rows of totals, the bucket and adapter first, then the four key columns and the sums, into
// blocks of one table, a bucket and adapter at a time.
void rowsToBlocks(SqliteDatabase& db, const std::string& select, const BlockTable& table) {
    BucketBlocks blocks(db, table);
    SqliteStatement rows(db, select);
    std::optional<std::pair<std::int64_t, std::int64_t>> bucket;
    while (rows.step()) {
        const TotalsKey key{rows.integer(0), rows.integer(1), rows.integer(2),
                            rows.integer(3), rows.integer(4), rows.integer(5)};
        if (bucket && *bucket != std::pair(key[0], key[1]))
            blocks.finish();
        bucket = {key[0], key[1]};
        writeSums(blocks, key, rows);
    }
    rows.reset();
    blocks.finish();
}

// The steps from the third layout (day volumes a row per key, an index on the flows' start):
// the day totals go into blocks, and the minutes' totals and runs of ids are summed from the
// flows.
void convertThirdLayout(SqliteDatabase& db) {
    db.execute(blockTableSql(kDayBlocks));
    rowsToBlocks(db,
                 "SELECT bucket, adapter_id, dimension, key_id, protocol, service_id, flows, "
                 "packets, bytes FROM day_volumes ORDER BY bucket, adapter_id",
                 kDayBlocks);
    db.execute("DROP TABLE day_volumes");
    db.execute(blockTableSql(kMinuteBlocks));
    db.execute(kFlowMinutesTable);
    {
        BucketBlocks minuteBlocks(db, kMinuteBlocks);
        PendingTotals minutes(minuteBlocks);
        FlowMinutes ids(db);
        SqliteStatement flows(db,
                              "SELECT id, start_time, adapter_id, src_id, dst_id, protocol, "
                              "service_id, packets, bytes FROM flow_rows ORDER BY id");
        while (flows.step()) {
            const std::int64_t start = flows.integer(1);
            ids.add(start, flows.integer(0));
            minutes.add({bucketOf(start, kMinute), flows.integer(2), flows.integer(3),
                         flows.integer(4), flows.integer(5), flows.integer(6)},
                        {1, flows.integer(7), flows.integer(8)});
        }
        flows.reset();
        minutes.flush();
        ids.write();
    }
    db.execute("DROP INDEX IF EXISTS flow_rows_by_time");
}

// A host mask with a fixed start ("srv-*") reads a range of this index instead of every host.
constexpr const char* kHostNamesIndex = "CREATE INDEX hosts_by_name ON hosts (name COLLATE NOCASE)";

// The step from the fourth layout: the dictionaries' keys in blocks, and an index of the hosts'
// names.
void convertFourthLayout(SqliteDatabase& db) {
    db.execute(kHostNamesIndex);
    for (const DictionaryKeysTable& table : {kHostKeys, kServiceKeys}) {
        db.execute(dictionaryKeysTableSql(table));
        writeDictionaryKeys(db, table);
    }
}

// The step from the fifth layout: the hours' volumes, one dimension at a time, summed from the
// hours' totals. A sum past the 64-bit range stays in pieces, as it was in the hours.
void convertFifthLayout(SqliteDatabase& db) {
    db.execute(blockTableSql(kHourVolumeBlocks));
    {
        BucketBlocks volumeBlocks(db, kHourVolumeBlocks);
        PendingTotals volumes(volumeBlocks);
        SqliteStatement hours(db,
                              "SELECT bucket, adapter_id, entries FROM hour_blocks ORDER BY id");
        BlockEntry e;
        while (hours.step()) {
            const std::int64_t bucket = hours.integer(0), adapter = hours.integer(1);
            for (BlockEntries entries(hours.blob(2)); entries.next(e);)
                addVolumes(volumes,
                           {bucket, adapter, e.source, e.destination, e.protocol, e.service},
                           e.totals);
        }
        hours.reset();
        volumes.flush();
    }
    db.execute("PRAGMA user_version = " + std::to_string(kCurrentLayout));
}

}  // namespace

Layout layoutOf(SqliteDatabase& db) {
    SqliteStatement version(db, "PRAGMA user_version");
    version.step();
    if (version.integer(0) == kCurrentLayout)
        return Layout::Current;
    if (version.integer(0) == 5)
        return Layout::Fifth;
    if (version.integer(0) == 4)
        return Layout::Fourth;
    if (version.integer(0) == 3)
        return Layout::Third;
    if (version.integer(0) == 2)
        return Layout::Second;
    return hasTable(db, "flows") ? Layout::First : Layout::None;
}

void createLayout(SqliteDatabase& db) {
    db.execute(kTables);
    db.execute(kHostNamesIndex);
    db.execute(kFlowMinutesTable);
    for (const BlockTable& table : {kMinuteBlocks, kHourBlocks, kHourVolumeBlocks, kDayBlocks})
        db.execute(blockTableSql(table));
    for (const DictionaryKeysTable& table : {kHostKeys, kServiceKeys})
        db.execute(dictionaryKeysTableSql(table));
    db.execute("PRAGMA user_version = " + std::to_string(kCurrentLayout));
}

void migrateFirstLayout(SqliteDatabase& db) {
    migrate(db, Layout::First, [&] {
        db.execute("ALTER TABLE flows RENAME TO flows_first_layout");
        createLayout(db);
        const bool ipv6 = hasColumn(db, "flows_first_layout", "src_addr6");
        SqliteStatement rows(db, std::string("SELECT start_time, end_time, adapter, src_addr, "
                                             "src_host, dst_addr, dst_host, protocol, dst_port, "
                                             "service, packets, bytes, ") +
                                     (ipv6 ? "src_addr6, dst_addr6" : "NULL, NULL") +
                                     " FROM flows_first_layout ORDER BY id");
        FlowDictionary dictionary(db);
        FlowRowWriter writer(db, dictionary);
        while (rows.step())
            writer.add(firstLayoutRecord(rows));
        writer.flush();
        rows.reset();
        db.execute("DROP TABLE flows_first_layout");
    });
}

// The hour totals go into blocks an hour at a time; the day totals, which only the volumes
// were summed from, go; then the steps from the third layout.
void migrateSecondLayout(SqliteDatabase& db) {
    migrate(db, Layout::Second, [&] {
        db.execute(blockTableSql(kHourBlocks));
        rowsToBlocks(db,
                     "SELECT bucket, adapter_id, src_id, dst_id, protocol, service_id, flows, "
                     "packets, bytes FROM hour_totals ORDER BY bucket, adapter_id",
                     kHourBlocks);
        db.execute("DROP TABLE hour_totals");
        db.execute("DROP TABLE day_totals");
        convertThirdLayout(db);
        convertFourthLayout(db);
        convertFifthLayout(db);
    });
}

void migrateThirdLayout(SqliteDatabase& db) {
    migrate(db, Layout::Third, [&] {
        convertThirdLayout(db);
        convertFourthLayout(db);
        convertFifthLayout(db);
    });
}

void migrateFourthLayout(SqliteDatabase& db) {
    migrate(db, Layout::Fourth, [&] {
        convertFourthLayout(db);
        convertFifthLayout(db);
    });
}

void migrateFifthLayout(SqliteDatabase& db) {
    migrate(db, Layout::Fifth, [&] { convertFifthLayout(db); });
}

std::string earlierLayoutRefusal(const std::string& path, Layout layout) {
    const char* name = layout == Layout::First    ? "first"
                       : layout == Layout::Second ? "second"
                       : layout == Layout::Third  ? "third"
                       : layout == Layout::Fourth ? "fourth"
                                                  : "fifth";
    return path + ": flow store in the " + name +
           " layout, which reports no longer read; open it once for writing to convert it in "
           "place, for example with: flowimport " +
           path;
}

}  // namespace flowstore
