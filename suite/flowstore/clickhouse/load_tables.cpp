#include "suite/flowstore/clickhouse/load_tables.h"

#include <cstdio>
#include <random>
#include <vector>

#include "suite/flowstore/clickhouse/clickhouse_row_binary.h"

namespace flowstore {
namespace {

constexpr const char* kPrefix = "flows_load_";

struct LoadTable {
    std::string name;
    std::int64_t lastWritten = 0;  // seconds, the server's clock
};

}  // namespace

std::string createLoadTable(ClickHouseHttp& http, const std::string& columns,
                            const std::string& order) {
    std::random_device random;
    char name[40];
    std::snprintf(name, sizeof(name), "%s%08x%08x", kPrefix, random(), random());
    const std::string table = http.url().database + "." + name;
    // Each block becomes a part stamped with its time, which tells a live writer from a dead
    // one. Merging would only rewrite what the commit reads or moves once.
    http.execute("CREATE TABLE " + table + " (" + columns + ") ENGINE = MergeTree " + order +
                 " SETTINGS max_bytes_to_merge_at_max_space_in_pool = 1");
    return table;
}

int removeAbandonedLoadTables(ClickHouseHttp& http, std::chrono::seconds abandonedAfter) {
    const std::string& database = http.url().database;
    // The database name is a plain identifier (see the URL), so it may stand in the text.
    const std::string answer = http.execute(
        "SELECT name, toInt64(greatest(created, written)), toInt64(now()), "
        "toInt64(now()) - toInt64(uptime()) FROM (SELECT name, metadata_modification_time AS "
        "created FROM system.tables WHERE database = '" +
        database + "' AND startsWith(name, '" + kPrefix +
        "')) ANY LEFT JOIN (SELECT table AS name, max(modification_time) AS written FROM "
        "system.parts WHERE database = '" +
        database + "' AND active GROUP BY table) USING name FORMAT RowBinary");
    std::vector<LoadTable> abandoned;
    RowBinaryReader rows(answer);
    while (!rows.atEnd()) {
        LoadTable table{std::string(rows.text()), rows.number<std::int64_t>()};
        const auto now = rows.number<std::int64_t>(), started = rows.number<std::int64_t>();
        // Both clocks count whole seconds, and the start comes out up to a second late: only a
        // table last written two seconds before it is surely older than the server's run.
        if (table.lastWritten < started - 1 || now - table.lastWritten >= abandonedAfter.count())
            abandoned.push_back(std::move(table));
    }
    if (abandoned.empty())
        return 0;
    // A commit's copy may read a table long after its last block was written.
    const std::string running = http.execute("SELECT query FROM system.processes FORMAT RowBinary");
    std::vector<std::string> queries;
    for (RowBinaryReader texts(running); !texts.atEnd();)
        queries.emplace_back(texts.text());
    int removed = 0;
    for (const LoadTable& table : abandoned) {
        bool busy = false;
        for (const std::string& query : queries)
            busy = busy || query.find(table.name) != std::string::npos;
        if (busy)
            continue;
        http.execute("DROP TABLE IF EXISTS " + database + "." + table.name);
        ++removed;
    }
    return removed;
}

}  // namespace flowstore
