#include "suite/flowstore/clickhouse/report_query.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "suite/flowstore/checked_filter.h"
#include "suite/flowstore/clickhouse/clickhouse_request.h"
#include "suite/flowstore/period_pieces.h"

namespace flowstore {
namespace {

// An open side of a period: far enough for any stored flow, a whole number of days from 1970.
constexpr std::int64_t kFar = kDay * (std::int64_t{1} << 36);

constexpr const char* kFlowSums =
    "count() AS c, sum(packets) AS p, sum(bitShiftRight(packets, 32)) AS ph, sum(bytes) AS b, "
    "sum(bitShiftRight(bytes, 32)) AS bh";
// Rows of sums as they are stored, for the client to merge: the start of their query.
constexpr const char* kSummedRows =
    "SELECT key, flow_count AS c, packet_sum AS p, packet_high AS ph, byte_sum AS b, byte_high "
    "AS bh FROM ";
constexpr const char* kSummedSums =
    "sum(flow_count) AS c, sum(packet_sum) AS p, sum(packet_high) AS ph, sum(byte_sum) AS b, "
    "sum(byte_high) AS bh";

// The groups of hour sums by the full key in every dimension: the rows the conditions select
// are read once, and ARRAY JOIN makes a row per dimension of each.
std::string hourGroups(const std::string& table, const std::string& where) {
    return std::string("SELECT key, ") + kSummedSums +
           " FROM (SELECT ipv6, src_addr, src_addr6, src_host, dst_addr, dst_addr6, dst_host, "
           "protocol, dst_port, service, flow_count, packet_sum, packet_high, byte_sum, "
           "byte_high FROM " +
           table + where + ") ARRAY JOIN " + everyGroupKey() + " AS key GROUP BY key";
}

// The groups of flows in every dimension, each dimension grouped in a query of its own: reading
// the edges' flows four times, a few columns each time, measured faster than making four rows of
// each flow (0.75 against 0.93 s for the million flows of an edge of an Internet link).
std::string flowGroups(const std::string& table, const std::string& where) {
    std::string sql;
    for (const FlowDimension d : {FlowDimension::SourceHost, FlowDimension::DestinationHost,
                                  FlowDimension::Protocol, FlowDimension::Service})
        sql += (sql.empty() ? "SELECT " : " UNION ALL SELECT ") + groupKey(d) + " AS key, " +
               kFlowSums + " FROM " + table + where + " GROUP BY key";
    return sql;
}

// The keys of one dimension in the sums by dimension (see groupKey), as ranges of the key, which
// the sort order of the sums narrows: a series of protocols reads the hour's few protocol rows,
// not its hundreds of thousands of hosts.
std::string dimensionKeys(FlowDimension dimension) {
    switch (dimension) {
        case FlowDimension::SourceHost:
            return "((key >= 'S' AND key < 'T') OR (key >= 's' AND key < 't'))";
        case FlowDimension::DestinationHost:
            return "((key >= 'D' AND key < 'E') OR (key >= 'd' AND key < 'e'))";
        case FlowDimension::Protocol:
            return "(key >= 'p' AND key < 'q')";
        case FlowDimension::Service:
            break;
    }
    return "(key >= 'v' AND key < 'w')";
}

std::string unionOf(const std::vector<std::string>& parts) {
    std::string sql;
    for (const std::string& part : parts)
        sql += (sql.empty() ? "" : " UNION ALL ") + part;
    return sql + " FORMAT RowBinary";
}

}  // namespace

ReportQuery reportQuery(const FlowQuery& query, const ClickHouseTables& tables) {
    const CheckedFilter f = checkFilter(query);
    const TimeSpan period{f.from.value_or(-kFar), f.to.value_or(kFar)};
    if (period.from >= period.to)
        return {};
    RequestValues values;
    const RequestConditions conditions = requestConditions(f, values);
    const bool namesHosts = flowstore::namesHosts(f);
    const PeriodPieces pieces = splitPeriod(period);
    std::vector<TimeSpan> hours = pieces.hours;
    std::vector<std::string> parts;
    bool keysRepeat = false;
    // The day sums know no hosts: a request that names them reads its days' hours.
    if (pieces.days && namesHosts) {
        hours.push_back(*pieces.days);
    } else if (pieces.days && conditions.volumes.empty()) {
        // Nothing but the period: the days' totals by key, as they are stored. A key comes once
        // in each of a day's parts; the report merges them, which for the 0.7 million keys of a
        // day of an Internet link cost less than the server's merging them as it read (FINAL:
        // 0.4 against 0.1 s of the server's CPU to read them as they are).
        parts.push_back(kSummedRows + tables.readDayTotals +
                        within({*pieces.days}, "day", "", values));
        keysRepeat = true;
    } else if (pieces.days) {
        // With filters, a key has rows for several adapters, protocols and services: sent as they
        // are and merged here, as rows of several parts are anyway. Grouping them on the server
        // cost it more than sending them (0.1 to 0.2 against 0.03 s for the day of tcp + https
        // of 10 million flows of a busy link, as many rows either way).
        parts.push_back(kSummedRows + tables.readDays +
                        within({*pieces.days}, "day", conditions.volumes, values));
        keysRepeat = true;
    }
    if (!hours.empty() && namesHosts) {
        parts.push_back(
            hourGroups(tables.readHours, within(hours, "hour", conditions.flows, values)));
    } else if (!hours.empty()) {
        // By each dimension's key, which is all a request that names no host needs: an hour of a
        // busy link has about as many full keys as flows, and each would become four rows.
        // Their rows as they are: a key has one an hour, which are merged here (grouping the
        // six hours' 0.8 million totals of an Internet link cost the server 1.1 s, reading them
        // 0.2).
        const std::string& table =
            conditions.volumes.empty() ? tables.readHourTotals : tables.readHourVolumes;
        parts.push_back(kSummedRows + table + within(hours, "hour", conditions.volumes, values));
        keysRepeat = true;
    }
    if (!pieces.flows.empty())
        parts.push_back(flowGroups(tables.readFlows,
                                   within(pieces.flows, "start_time", conditions.flows, values)));
    // The parts' rows as they come: what several of them give for the same key is summed, and
    // the rows ordered, by the client.
    return {unionOf(parts), values.table(), keysRepeat || parts.size() > 1};
}

ReportQuery seriesQuery(const FlowQuery& query, const ClickHouseTables& tables,
                        FlowDimension dimension, TimeSpan span, std::int64_t step,
                        std::int64_t firstBucket) {
    const CheckedFilter f = checkFilter(query);
    RequestValues values;
    const RequestConditions conditions = requestConditions(f, values);
    // Both numbers are the store's own, never the request's.
    auto bucket = [&](const char* column) {
        return std::string("toInt64(intDiv(") + column + " - (" + std::to_string(firstBucket) +
               "), " + std::to_string(step) + ")) AS bucket, ";
    };
    std::vector<TimeSpan> flows{span};
    std::vector<std::string> parts;
    // Intervals of hours or days read their whole hours from sums, and only the span's edges
    // flow by flow: from the sums by dimension when they know the request's filters, else from
    // the hour sums by the full key, which know the hosts.
    const std::optional<TimeSpan> hours = step >= kHour ? wholeBuckets(span, kHour) : std::nullopt;
    if (hours) {
        flows.clear();
        if (span.from < hours->from)
            flows.push_back({span.from, hours->from});
        if (hours->to < span.to)
            flows.push_back({hours->to, span.to});
    }
    if (hours && namesHosts(f)) {
        parts.push_back("SELECT " + bucket("hour") + groupKey(dimension) + " AS key, " +
                        kSummedSums + " FROM " + tables.readHours +
                        within({*hours}, "hour", conditions.flows, values) +
                        " GROUP BY bucket, key");
    } else if (hours) {
        const std::string& table =
            conditions.volumes.empty() ? tables.readHourTotals : tables.readHourVolumes;
        parts.push_back("SELECT " + bucket("hour") + "key, " + kSummedSums + " FROM " + table +
                        within({*hours}, "hour", conditions.volumes, values) + " AND " +
                        dimensionKeys(dimension) + " GROUP BY bucket, key");
    }
    if (!flows.empty())
        parts.push_back("SELECT " + bucket("start_time") + groupKey(dimension) + " AS key, " +
                        kFlowSums + " FROM " + tables.readFlows +
                        within(flows, "start_time", conditions.flows, values) +
                        " GROUP BY bucket, key");
    return {unionOf(parts), values.table(), true};
}

}  // namespace flowstore
