#include "suite/flowstore/sqlite/flow_store_layout.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "suite/flowstore/sqlite/bucket_totals.h"
#include "suite/flowstore/sqlite/flow_dictionary.h"
#include "suite/flowstore/sqlite/flow_row_writer.h"
#include "suite/flowstore/sqlite/hour_blocks.h"
#include "suite/flowstore/sqlite/sqlite_transaction.h"

namespace flowstore {
namespace {

// Six integer key columns, then the sums; keyed, so that an upsert finds its row.
std::string totalsTable(const TotalsTable& table) {
    std::string columns, key = table.keyColumns;
    for (std::size_t at = 0, next; at < key.size(); at = next + 2) {
        next = std::min(key.find(", ", at), key.size());
        columns += key.substr(at, next - at) + " INTEGER NOT NULL, ";
    }
    return std::string("CREATE TABLE ") + table.name + " (" + columns +
           "flows INTEGER NOT NULL, packets INTEGER NOT NULL, bytes INTEGER NOT NULL, "
           "PRIMARY KEY (" +
           key + ")) WITHOUT ROWID";
}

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
CREATE INDEX flow_rows_by_time ON flow_rows (start_time);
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
void writeSums(HourBlocks& blocks, const TotalsKey& key, const SqliteStatement& row) {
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

}  // namespace

Layout layoutOf(SqliteDatabase& db) {
    SqliteStatement version(db, "PRAGMA user_version");
    version.step();
    if (version.integer(0) == kCurrentLayout)
        return Layout::Current;
    if (version.integer(0) == 2)
        return Layout::Second;
    return hasTable(db, "flows") ? Layout::First : Layout::None;
}

void createLayout(SqliteDatabase& db) {
    db.execute(kTables);
    db.execute(kHourBlocksTable);
    db.execute(totalsTable(kDayVolumes));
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
// were summed from, go.
void migrateSecondLayout(SqliteDatabase& db) {
    migrate(db, Layout::Second, [&] {
        db.execute(kHourBlocksTable);
        HourBlocks blocks(db);
        SqliteStatement rows(db,
                             "SELECT bucket, adapter_id, src_id, dst_id, protocol, service_id, "
                             "flows, packets, bytes FROM hour_totals ORDER BY bucket, adapter_id");
        std::optional<std::pair<std::int64_t, std::int64_t>> hour;
        while (rows.step()) {
            const TotalsKey key{rows.integer(0), rows.integer(1), rows.integer(2),
                                rows.integer(3), rows.integer(4), rows.integer(5)};
            if (hour && *hour != std::pair(key[0], key[1]))
                blocks.finish();
            hour = {key[0], key[1]};
            writeSums(blocks, key, rows);
        }
        rows.reset();
        blocks.finish();
        db.execute("DROP TABLE hour_totals");
        db.execute("DROP TABLE day_totals");
        db.execute("PRAGMA user_version = " + std::to_string(kCurrentLayout));
    });
}

std::string earlierLayoutRefusal(const std::string& path, Layout layout) {
    return path + ": flow store in the " + (layout == Layout::First ? "first" : "second") +
           " layout, which reports no longer read; open it once for writing to convert it in "
           "place, for example with: flowimport " +
           path;
}

}  // namespace flowstore
