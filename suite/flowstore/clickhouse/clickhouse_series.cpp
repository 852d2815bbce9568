// ClickHouseFlowStore's traffic over time and the values it offers a filter form, in queries of
// their own: the series is one GROUP BY over the interval and the split's key, under the same
// WHERE clause and external table as the volumes, so the server sums it.
#include <algorithm>

#include "suite/flowstore/checked_filter.h"
#include "suite/flowstore/clickhouse/clickhouse_flow_store.h"
#include "suite/flowstore/clickhouse/clickhouse_request.h"
#include "suite/flowstore/clickhouse/clickhouse_row_binary.h"
#include "suite/flowstore/keyed_totals.h"

namespace flowstore {
namespace {

// The columns that name a row's key in the split's dimension, as aggregateSql's branches do.
std::string keyColumns(FlowDimension dimension) {
    switch (dimension) {
        case FlowDimension::SourceHost:
        case FlowDimension::DestinationHost: {
            const std::string s = dimension == FlowDimension::SourceHost ? "src" : "dst";
            return s + "_host AS name, toInt64(if(" + s + "_host = '', " + s +
                   "_addr, 0)) AS number, toUInt8(" + s +
                   "_host = '' AND ipv6 = 1) AS is_ipv6, if(" + s + "_host = '' AND ipv6 = 1, " +
                   s + "_addr6, toFixedString('', 16)) AS address6";
        }
        case FlowDimension::Protocol:
            return "'' AS name, toInt64(protocol) AS number, toUInt8(0) AS is_ipv6, "
                   "toFixedString('', 16) AS address6";
        case FlowDimension::Service:
            break;
    }
    return "service AS name, toInt64(if(service = '', dst_port, 0)) AS number, toUInt8(0) AS "
           "is_ipv6, toFixedString('', 16) AS address6";
}

}  // namespace

TrafficSeries ClickHouseFlowStore::series(const FlowQuery& query, const SeriesSplit& split) {
    RequestValues values;
    const std::string where = buildWhere(query, values);
    const ExternalTable request{"request", kRequestStructure, values.rowBinary()};
    TrafficSeries series;
    std::lock_guard lock(mutex_);
    const std::string bounds =
        http_.execute("SELECT min(start_time), max(start_time), count() FROM " + tables_.readFlows +
                          " FORMAT RowBinary",
                      readLimit());
    RowBinaryReader stored(bounds);
    const auto first = stored.number<std::int64_t>(), last = stored.number<std::int64_t>();
    if (stored.number<std::uint64_t>() == 0)
        return series;
    const CheckedFilter checked = checkFilter(query);
    const TimeSpan span = seriesSpan(checked.from, checked.to, first, last);
    if (span.from >= span.to)
        return series;
    series.span = span;
    series.step = seriesStep(span);
    series.keys = split.keys;
    const std::size_t keys = split.keys.size() + 1;
    const std::int64_t firstBucket = bucketOf(span.from, series.step);
    const std::int64_t intervals = intervalCount(span, series.step);
    series.values.assign(static_cast<std::size_t>(intervals) * keys, {});

    // Both numbers are the store's own, never the request's; the span's edges are in the WHERE
    // clause when the request sets them, and no flow lies outside the stored ones otherwise.
    const std::string interval = "intDiv(start_time - (" + std::to_string(firstBucket) + "), " +
                                 std::to_string(series.step) + ")";
    const std::string answer = http_.execute(
        "SELECT toInt64(" + interval + ") AS bucket, " + keyColumns(split.dimension) +
            ", count() AS flow_count, sum(packets) AS packet_sum, sum(toFloat64(packets)) AS "
            "packet_approx, sum(bytes) AS byte_sum, sum(toFloat64(bytes)) AS byte_approx FROM " +
            tables_.readFlows + where +
            " GROUP BY bucket, name, number, is_ipv6, address6 FORMAT RowBinary",
        readLimit(), &request);
    const int dimension = static_cast<int>(split.dimension);
    RowBinaryReader rows(answer);
    while (!rows.atEnd()) {
        const auto at = rows.number<std::int64_t>();
        const std::string_view name = rows.text();
        const auto number = rows.number<std::int64_t>();
        const bool ipv6 = rows.number<std::uint8_t>() != 0;
        const std::string_view address6 = rows.take(16);
        const auto flows = static_cast<std::int64_t>(rows.number<std::uint64_t>());
        const auto packets = rows.number<std::int64_t>();
        const auto packetsApprox = rows.number<double>();
        const auto bytes = rows.number<std::int64_t>();
        const auto bytesApprox = rows.number<double>();
        if (at < 0 || at >= intervals)
            throw FlowStoreError(http_.url().text() + ": unexpected answer");
        const std::string key = keyText(dimension, name, number, ipv6, address6);
        const auto index = static_cast<std::size_t>(
            std::find(split.keys.begin(), split.keys.end(), key) - split.keys.begin());
        SeriesVolume& v = series.values[static_cast<std::size_t>(at) * keys + index];
        addExactly(v.bytes, exactSum(bytes, bytesApprox, "byte"), "byte");
        addExactly(v.packets, exactSum(packets, packetsApprox, "packet"), "packet");
        addExactly(v.flows, flows, "flow");
    }
    finishSeries(series);
    return series;
}

// The days the period touches, from the day sums as the SQLite store reads its day volumes.
std::vector<int> ClickHouseFlowStore::protocols(const FlowQuery& query) {
    const CheckedFilter period =
        checkFilter({.periodFrom = query.periodFrom, .periodTo = query.periodTo});
    std::string where;
    if (period.from)
        where += " WHERE day >= " + std::to_string(bucketOf(*period.from, kDay));
    if (period.to) {
        where += std::string(where.empty() ? " WHERE " : " AND ") + "day < " +
                 std::to_string(bucketOf(*period.to - 1, kDay) + kDay);
    }
    std::lock_guard lock(mutex_);
    // The numbers are the store's own (checked stamps), never the request's text.
    const std::string answer =
        http_.execute("SELECT DISTINCT toInt32(protocol) AS p FROM " + tables_.readDays + where +
                          " ORDER BY p FORMAT RowBinary",
                      readLimit());
    std::vector<int> numbers;
    RowBinaryReader rows(answer);
    while (!rows.atEnd())
        numbers.push_back(rows.number<std::int32_t>());
    return numbers;
}

std::vector<std::string> ClickHouseFlowStore::services() {
    std::lock_guard lock(mutex_);
    const std::string answer =
        http_.execute("SELECT DISTINCT service FROM " + tables_.readDays +
                          " WHERE service != '' ORDER BY service FORMAT RowBinary",
                      readLimit());
    std::vector<std::string> names;
    RowBinaryReader rows(answer);
    while (!rows.atEnd())
        names.emplace_back(rows.text());
    return names;
}

}  // namespace flowstore
