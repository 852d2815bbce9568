#include "suite/flowstore/clickhouse/clickhouse_layout.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <initializer_list>
#include <vector>

#include "suite/flowstore/clickhouse/clickhouse_row_binary.h"
#include "suite/flowstore/period_pieces.h"

namespace flowstore {

// Host and service names are kept as the flows came, so that the keys are those of the SQLite
// store.
const char* const kFlowColumns =
    "start_time Int64, end_time Int64, adapter String, ipv6 UInt8, "
    "src_addr UInt32, src_addr6 FixedString(16), src_host String, "
    "dst_addr UInt32, dst_addr6 FixedString(16), dst_host String, "
    "protocol Int32, dst_port Int32, service String, packets Int64, bytes Int64";
const char* const kFlowColumnNames =
    "start_time, end_time, adapter, ipv6, src_addr, src_addr6, src_host, dst_addr, dst_addr6, "
    "dst_host, protocol, dst_port, service, packets, bytes";

// Partitioned by day so that retention drops whole days and a period skips whole days; sorted
// by adapter, then start time, which on 10M flows answered a request for one adapter's day 8x
// faster than sorting by time alone and the report's other requests about as fast.
const char* const kFlowsOrder =
    "PARTITION BY intDiv(start_time, 86400) ORDER BY (adapter, start_time)";

namespace {

// The sums of a group of flows. The 64-bit sums wrap past 2^63; the sums of the counts' upper
// 32 bits (arithmetic shifts) do not, and with them a report works out the exact totals.
constexpr const char* kSumColumns =
    "flow_count UInt64, packet_sum Int64, packet_high Int64, byte_sum Int64, byte_high Int64";
constexpr const char* kSumNames = "flow_count, packet_sum, packet_high, byte_sum, byte_high";
constexpr const char* kFlowSums =
    "count() AS flow_count, sum(packets) AS packet_sum, sum(bitShiftRight(packets, 32)) AS "
    "packet_high, sum(bytes) AS byte_sum, sum(bitShiftRight(bytes, 32)) AS byte_high";

// Hours by everything a filter may ask of a flow. Sorted by hour, adapter and source address,
// so that a source subnet reads only its part of an hour.
constexpr const char* kHourKey =
    "hour, adapter, src_addr, dst_addr, protocol, dst_port, ipv6, src_addr6, dst_addr6, "
    "src_host, dst_host, service";
constexpr const char* kHourColumns =
    "hour Int64, adapter String, src_addr UInt32, dst_addr UInt32, protocol Int32, "
    "dst_port Int32, ipv6 UInt8, src_addr6 FixedString(16), dst_addr6 FixedString(16), "
    "src_host String, dst_host String, service String, ";

// Days and hours by each dimension's key (see groupKey), with what a request that names no
// host may filter by; and by the key alone, for a request that filters by nothing but its
// period: on a busy link, a key has rows for many services and ports. On an Internet link an
// hour's full keys are about as many as its flows, its keys by dimension a fraction of them.
constexpr const char* kVolumeKey = "adapter, protocol, dst_port, service, key";
constexpr const char* kVolumeColumns =
    "adapter String, protocol Int32, dst_port Int32, service String, key String, ";

// What sums are made from: flows, or rows of sums that hold the flows' columns that a table of
// sums keeps (a bulk load's hour sums by the full key, or its hour sums by dimension, whose rows
// carry their key already). Grouping a load's hour sums instead of its flows again is cheaper:
// they are fewer, and each key is made once per row rather than once per flow.
struct SumSource {
    std::string table;
    const char* time;  // the column whose buckets the sums are grouped by
    const char* sums;  // the sums of a group, named as in kSumNames
    bool keyed;        // the rows have a dimension's `key`
};

constexpr const char* kRowSums =
    "sum(flow_count) AS flow_count, sum(packet_sum) AS packet_sum, sum(packet_high) AS "
    "packet_high, sum(byte_sum) AS byte_sum, sum(byte_high) AS byte_high";

SumSource flowSource(const std::string& table) {
    return {table, "start_time", kFlowSums, false};
}

// The start of the `width`-wide bucket of a time, also before 1970 (% keeps the time's sign).
std::string bucket(const char* time, std::int64_t width) {
    const std::string w = std::to_string(width), t = time;
    return t + " - (" + t + " % " + w + " + " + w + ") % " + w;
}

std::string hourSelect(const SumSource& from, const std::string& where) {
    return "SELECT " + bucket(from.time, kHour) + " AS hour, " +
           std::string(kHourKey).substr(std::string_view("hour, ").size()) + ", " + from.sums +
           " FROM " + from.table + where + " GROUP BY " + kHourKey;
}

// Each flow counts once in each dimension: ARRAY JOIN makes a row per dimension. `time` names
// the bucket's column, `key` the columns after it.
std::string volumeSelect(const SumSource& from, const std::string& where, const char* time,
                         std::int64_t width, const std::string& key) {
    return "SELECT " + bucket(from.time, width) + " AS " + time + ", " + key + ", " + from.sums +
           " FROM " + from.table +
           (from.keyed ? std::string() : " ARRAY JOIN " + everyGroupKey() + " AS key") + where +
           " GROUP BY " + time + ", " + key;
}

std::string daySelect(const SumSource& from, const std::string& where) {
    return volumeSelect(from, where, "day", kDay, kVolumeKey);
}

std::string dayTotalSelect(const SumSource& from, const std::string& where) {
    return volumeSelect(from, where, "day", kDay, "key");
}

std::string hourVolumeSelect(const SumSource& from, const std::string& where) {
    return volumeSelect(from, where, "hour", kHour, kVolumeKey);
}

std::string hourTotalSelect(const SumSource& from, const std::string& where) {
    return volumeSelect(from, where, "hour", kHour, "key");
}

// Hours of named hosts by side (0 source, 1 destination), name and address, with what a request
// that names no host may filter by: where a report finds the addresses of its host rows. An
// Internet link's hour has about as many full keys as flows, but only its site's hosts have
// names, each with a few services.
constexpr const char* kHourNameKey =
    "hour, adapter, protocol, dst_port, service, side, name, ipv6, addr, addr6";
constexpr const char* kHourNameColumns =
    "hour Int64, adapter String, protocol Int32, dst_port Int32, service String, side UInt8, "
    "name String, ipv6 UInt8, addr UInt32, addr6 FixedString(16), ";

std::string hourNameSelect(const SumSource& from, const std::string& where) {
    return "SELECT " + bucket(from.time, kHour) +
           " AS hour, adapter, protocol, dst_port, service, side, if(side = 0, src_host, "
           "dst_host) AS name, ipv6, if(side = 0, src_addr, dst_addr) AS addr, if(side = 0, "
           "src_addr6, dst_addr6) AS addr6, " +
           from.sums + " FROM " + from.table + " ARRAY JOIN [toUInt8(0), toUInt8(1)] AS side" +
           (where.empty() ? " WHERE " : where + " AND ") + "name != '' GROUP BY " + kHourNameKey;
}

struct Sums {
    const std::string& table;
    const char* time;  // the column of the hour or day, which the key begins with
    std::string columns;
    std::string key;
    std::string (*select)(const SumSource& from, const std::string& where);
    std::string view;
};

bool exists(ClickHouseHttp& http, const std::string& table) {
    return http.execute("EXISTS TABLE " + table).substr(0, 1) == "1";
}

// The day partitions of a table of flows ("DATABASE.TABLE").
std::vector<std::string> partitions(ClickHouseHttp& http, const std::string& table) {
    const std::size_t dot = table.find('.');
    const std::string answer = http.execute(
        "SELECT DISTINCT partition FROM system.parts WHERE database = '" + table.substr(0, dot) +
        "' AND table = '" + table.substr(dot + 1) + "' AND active FORMAT RowBinary");
    std::vector<std::string> ids;
    for (RowBinaryReader rows(answer); !rows.atEnd();)
        ids.emplace_back(rows.text());
    return ids;
}

// A day of a busy link has millions of groups: beyond half of what a query may use, the server
// groups on disk instead of failing.
ClickHouseSettings spillingGroups(ClickHouseHttp& http) {
    const std::string limit = http.execute(
        "SELECT toUInt64(value) FROM system.settings WHERE name = 'max_memory_usage' FORMAT "
        "TSV");
    std::uint64_t bytes = std::strtoull(limit.c_str(), nullptr, 10) / 2;
    if (bytes == 0)
        bytes = std::uint64_t{4} << 30;
    return {{"max_bytes_before_external_group_by", std::to_string(bytes)}};
}

// The statement that adds to `into` the sums of the rows of `from` that `where` selects.
std::string sumsOf(const Sums& sums, const std::string& into, const SumSource& from,
                   const std::string& where) {
    return "INSERT INTO " + into + " " + sums.select(from, where);
}

std::string ofDay(const SumSource& from, const std::string& day) {
    return " WHERE intDiv(" + std::string(from.time) + ", 86400) = " + day;
}

std::string within(const SumSource& from, TimeSpan span) {
    const std::string time = from.time;
    return " WHERE " + time + " >= " + std::to_string(span.from) + " AND " + time + " < " +
           std::to_string(span.to);
}

// Runs of whole hours that hold about a million rows of `from` each, and at least two runs
// when there are two hours: the hour sums are made a run at a time, two at once (a run shares
// no key with another), and the grouping of a run stays in the server's caches longer than one
// of a whole day of a busy link.
std::vector<TimeSpan> hourRuns(ClickHouseHttp& http, const SumSource& from) {
    const std::string hour = bucket(from.time, kHour);
    const std::string answer = http.execute("SELECT toInt64(" + hour + ") AS h, count() FROM " +
                                            from.table + " GROUP BY h ORDER BY h FORMAT RowBinary");
    std::vector<std::pair<std::int64_t, std::uint64_t>> hours;
    std::uint64_t total = 0;
    for (RowBinaryReader rows(answer); !rows.atEnd();) {
        const auto start = rows.number<std::int64_t>();
        hours.emplace_back(start, rows.number<std::uint64_t>());
        total += hours.back().second;
    }
    const std::uint64_t size = std::min<std::uint64_t>(std::uint64_t{1} << 20, (total + 1) / 2);
    std::vector<TimeSpan> runs;
    std::uint64_t rows = 0;
    for (const auto& [start, count] : hours) {
        if (runs.empty() || rows >= size) {
            runs.push_back({start, start + kHour});
            rows = 0;
        }
        runs.back().to = start + kHour;
        rows += count;
    }
    return runs;
}

// Adds the sums of the rows of `from` in the given day partitions, each day in one query.
void addSums(ClickHouseHttp& http, const Sums& sums, const SumSource& from,
             const std::vector<std::string>& days, const ClickHouseSettings& settings,
             std::chrono::milliseconds timeout) {
    for (const std::string& day : days)
        http.execute(sumsOf(sums, sums.table, from, ofDay(from, day)), settings, nullptr, timeout);
}

// Runs the statements on two connections at once, each taking the next when it is done: the
// server works on an insert's grouping with one core, and a bulk load's sums are many
// statements that do not depend on each other. The first failure is thrown once both are done.
void executeTogether(ClickHouseHttp& http, const std::vector<std::string>& statements,
                     const ClickHouseSettings& settings, std::chrono::milliseconds timeout) {
    std::atomic<std::size_t> next{0};
    auto work = [&](ClickHouseHttp& connection) {
        for (std::size_t i = next++; i < statements.size(); i = next++)
            connection.execute(statements[i], settings, nullptr, timeout);
    };
    ClickHouseHttp other = http.sibling();
    auto beside = std::async(std::launch::async, [&] {
        try {
            work(other);
        } catch (...) {
            next = statements.size();
            throw;
        }
    });
    try {
        work(http);
    } catch (...) {
        next = statements.size();
        beside.wait();
        throw;
    }
    beside.get();
}

// Sums whose view is missing are made again from the flows, a day at a time, and their view
// comes last: a conversion that breaks off is begun anew by the next writer.
void createSums(ClickHouseHttp& http, const ClickHouseTables& tables, const Sums& sums) {
    if (exists(http, sums.view))
        return;
    http.execute("DROP TABLE IF EXISTS " + sums.table);
    http.execute("CREATE TABLE " + sums.table + " (" + sums.columns + kSumColumns +
                 ") ENGINE = SummingMergeTree((" + kSumNames + ")) PARTITION BY intDiv(" +
                 sums.time + ", 86400) ORDER BY (" + sums.key + ")");
    addSums(http, sums, flowSource(tables.flows), partitions(http, tables.flows),
            spillingGroups(http), http.url().insertTimeout);
    http.execute("CREATE MATERIALIZED VIEW " + sums.view + " TO " + sums.table + " AS " +
                 sums.select(flowSource(tables.flows), ""));
}

// Every table of sums, the one whose view a store of the current layout has last.
std::vector<Sums> everySums(const ClickHouseTables& t) {
    const std::string volume = kVolumeColumns, total = "key String, ";
    return {
        {t.hours, "hour", kHourColumns, kHourKey, hourSelect, t.hours + "_view"},
        {t.days, "day", "day Int64, " + volume, std::string("day, ") + kVolumeKey, daySelect,
         t.days + "_view"},
        {t.dayTotals, "day", "day Int64, " + total, "day, key", dayTotalSelect,
         t.dayTotals + "_view"},
        {t.hourVolumes, "hour", "hour Int64, " + volume, std::string("hour, ") + kVolumeKey,
         hourVolumeSelect, t.hourVolumes + "_view"},
        {t.hourTotals, "hour", "hour Int64, " + total, "hour, key", hourTotalSelect,
         t.hourTotals + "_view"},
        {t.hourNames, "hour", kHourNameColumns, kHourNameKey, hourNameSelect,
         t.hourNames + "_view"},
    };
}

// Drops a bulk load's tables of sums; a server that is gone leaves them to the cleanup of load
// tables.
void dropStaged(ClickHouseHttp& http, std::initializer_list<std::string> staged) {
    try {
        for (const std::string& table : staged)
            http.execute("DROP TABLE IF EXISTS " + table);
    } catch (const FlowStoreError&) {
    }
}

}  // namespace

std::string groupKey(FlowDimension dimension) {
    switch (dimension) {
        case FlowDimension::SourceHost:
        case FlowDimension::DestinationHost: {
            const bool source = dimension == FlowDimension::SourceHost;
            const std::string side = source ? "src" : "dst";
            const std::string tag = source ? "'s'" : "'d'", raw = source ? "'S'" : "'D'";
            return "multiIf(" + side + "_host != '', concat(" + tag + ", " + side +
                   "_host), ipv6 = 1, concat(" + raw + ", toString(" + side + "_addr6)), concat(" +
                   tag + ", IPv4NumToString(" + side + "_addr)))";
        }
        case FlowDimension::Protocol:
            return "concat('p', toString(protocol))";
        case FlowDimension::Service:
            break;
    }
    return "concat('v', if(service != '', service, toString(dst_port)))";
}

std::string everyGroupKey() {
    std::string keys;
    for (const FlowDimension d : {FlowDimension::SourceHost, FlowDimension::DestinationHost,
                                  FlowDimension::Protocol, FlowDimension::Service})
        keys += (keys.empty() ? "[" : ", ") + groupKey(d);
    return keys + "]";
}

ClickHouseTables::ClickHouseTables(const ClickHouseUrl& url)
    : flows(url.database + ".flows"),
      hours(url.database + ".flows_hour"),
      days(url.database + ".flows_day"),
      dayTotals(url.database + ".flows_day_total"),
      hourVolumes(url.database + ".flows_hour_volume"),
      hourTotals(url.database + ".flows_hour_total"),
      hourNames(url.database + ".flows_hour_name"),
      readFlows(url.cluster.empty() ? flows : flows + "_" + url.cluster),
      readHours(url.cluster.empty() ? hours : hours + "_" + url.cluster),
      readDays(url.cluster.empty() ? days : days + "_" + url.cluster),
      readDayTotals(url.cluster.empty() ? dayTotals : dayTotals + "_" + url.cluster),
      readHourVolumes(url.cluster.empty() ? hourVolumes : hourVolumes + "_" + url.cluster),
      readHourTotals(url.cluster.empty() ? hourTotals : hourTotals + "_" + url.cluster),
      readHourNames(url.cluster.empty() ? hourNames : hourNames + "_" + url.cluster) {}

ClickHouseLayout clickHouseLayout(ClickHouseHttp& http, const ClickHouseTables& tables) {
    // The last table a conversion makes: the last view, or the last Distributed table.
    const std::string last = tables.readHourNames == tables.hourNames ? tables.hourNames + "_view"
                                                                      : tables.readHourNames;
    if (exists(http, last))
        return ClickHouseLayout::Current;
    return exists(http, tables.readFlows) ? ClickHouseLayout::FlowsOnly : ClickHouseLayout::None;
}

void createClickHouseLayout(ClickHouseHttp& http, const ClickHouseTables& tables) {
    const ClickHouseUrl& url = http.url();
    http.execute("CREATE DATABASE IF NOT EXISTS " + url.database);
    http.execute("CREATE TABLE IF NOT EXISTS " + tables.flows + " (" + kFlowColumns +
                 ") ENGINE = MergeTree " + kFlowsOrder);
    for (const Sums& sums : everySums(tables))
        createSums(http, tables, sums);
    if (url.cluster.empty())
        return;
    // Sharded by the source address: a stable key that spreads the traffic of busy subnets,
    // IPv6 flows included. Sums are only read through theirs.
    http.execute("CREATE TABLE IF NOT EXISTS " + tables.readFlows + " (" + kFlowColumns +
                 ") ENGINE = Distributed(" + url.cluster + ", " + url.database +
                 ", flows, cityHash64(src_addr, src_addr6))");
    http.execute("CREATE TABLE IF NOT EXISTS " + tables.readHours + " AS " + tables.hours +
                 " ENGINE = Distributed(" + url.cluster + ", " + url.database + ", flows_hour)");
    http.execute("CREATE TABLE IF NOT EXISTS " + tables.readDays + " AS " + tables.days +
                 " ENGINE = Distributed(" + url.cluster + ", " + url.database + ", flows_day)");
    http.execute("CREATE TABLE IF NOT EXISTS " + tables.readDayTotals + " AS " + tables.dayTotals +
                 " ENGINE = Distributed(" + url.cluster + ", " + url.database +
                 ", flows_day_total)");
    http.execute("CREATE TABLE IF NOT EXISTS " + tables.readHourVolumes + " AS " +
                 tables.hourVolumes + " ENGINE = Distributed(" + url.cluster + ", " + url.database +
                 ", flows_hour_volume)");
    http.execute("CREATE TABLE IF NOT EXISTS " + tables.readHourTotals + " AS " +
                 tables.hourTotals + " ENGINE = Distributed(" + url.cluster + ", " + url.database +
                 ", flows_hour_total)");
    http.execute("CREATE TABLE IF NOT EXISTS " + tables.readHourNames + " AS " + tables.hourNames +
                 " ENGINE = Distributed(" + url.cluster + ", " + url.database +
                 ", flows_hour_name)");
}

void moveLoadedFlows(ClickHouseHttp& http, const ClickHouseTables& tables,
                     const std::string& loadTable, std::chrono::milliseconds timeout) {
    const std::vector<std::string> days = partitions(http, loadTable);
    for (const std::string& day : days)
        http.execute("ALTER TABLE " + tables.flows + " ATTACH PARTITION " + day + " FROM " +
                     loadTable);
    const ClickHouseSettings spill = spillingGroups(http);
    const std::vector<Sums> all = everySums(tables);
    const Sums &hours = all[0], &daySums = all[1], &dayTotals = all[2], &hourVolumes = all[3],
               &hourTotals = all[4], &hourNames = all[5];
    // The load's hour sums, by the full key and by dimension, are made in tables of their own
    // (named after the load table, so that a writer that dies leaves them to the same cleanup),
    // the other sums from them, and their partitions then move into the store's as the flows did.
    // The hour tables are made by runs of hours (hourRuns).
    const std::string stagedHours = loadTable + "_hour", stagedVolumes = loadTable + "_volume";
    try {
        http.execute("CREATE TABLE " + stagedHours + " AS " + hours.table);
        http.execute("CREATE TABLE " + stagedVolumes + " AS " + hourVolumes.table);
        const SumSource flows = flowSource(loadTable);
        const std::vector<TimeSpan> runs = hourRuns(http, flows);
        std::vector<std::string> statements;
        for (const TimeSpan run : runs)
            statements.push_back(sumsOf(hours, stagedHours, flows, within(flows, run)));
        executeTogether(http, statements, spill, timeout);
        const SumSource hourRows{stagedHours, "hour", kRowSums, false};
        statements.clear();
        for (const TimeSpan run : runs) {
            statements.push_back(
                sumsOf(hourVolumes, stagedVolumes, hourRows, within(hourRows, run)));
            statements.push_back(
                sumsOf(hourNames, hourNames.table, hourRows, within(hourRows, run)));
        }
        executeTogether(http, statements, spill, timeout);
        const SumSource volumeRows{stagedVolumes, "hour", kRowSums, true};
        const std::vector<std::string> hourDays = partitions(http, stagedHours);
        statements.clear();
        for (const std::string& day : hourDays)
            for (const Sums* sums : {&daySums, &hourTotals, &dayTotals})
                statements.push_back(
                    sumsOf(*sums, sums->table, volumeRows, ofDay(volumeRows, day)));
        executeTogether(http, statements, spill, timeout);
        for (const std::string& day : hourDays) {
            http.execute("ALTER TABLE " + hours.table + " ATTACH PARTITION " + day + " FROM " +
                         stagedHours);
            http.execute("ALTER TABLE " + hourVolumes.table + " ATTACH PARTITION " + day +
                         " FROM " + stagedVolumes);
        }
    } catch (const FlowStoreError&) {
        dropStaged(http, {stagedHours, stagedVolumes});
        throw;
    }
    dropStaged(http, {stagedHours, stagedVolumes});
}

}  // namespace flowstore
