// ClickHouseFlowStore's traffic over time and the values it offers a filter form, in queries of
// their own: the series is one query grouped by interval and key (report_query.h), under the
// same conditions and external table as the volumes, so the server sums it.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "suite/flowstore/checked_filter.h"
#include "suite/flowstore/clickhouse/clickhouse_flow_store.h"
#include "suite/flowstore/clickhouse/clickhouse_row_binary.h"
#include "suite/flowstore/clickhouse/report_answer.h"
#include "suite/flowstore/clickhouse/report_query.h"
#include "suite/flowstore/keyed_totals.h"

namespace flowstore {
TrafficSeries ClickHouseFlowStore::series(const FlowQuery& query, const SeriesSplit& split) {
    const CheckedFilter checked = checkFilter(query);
    TrafficSeries series;
    std::lock_guard lock(mutex_);
    // The stored span by its hours, which tell the first day and the last hour as the flows do,
    // from a table with a fraction of their rows.
    const std::string bounds = http_.execute(
        "SELECT min(hour), max(hour), count() FROM " + tables_.readHourTotals + " FORMAT RowBinary",
        readLimit());
    RowBinaryReader stored(bounds);
    const auto first = stored.number<std::int64_t>(), last = stored.number<std::int64_t>();
    if (stored.number<std::uint64_t>() == 0)
        return series;
    const TimeSpan span = seriesSpan(checked.from, checked.to, first, last);
    if (span.from >= span.to)
        return series;
    series.span = span;
    series.step = seriesStep(span);
    series.keys = split.keys;
    const std::size_t keys = split.keys.size() + 1;
    const std::int64_t intervals = intervalCount(span, series.step);
    series.values.assign(static_cast<std::size_t>(intervals) * keys, {});

    const ReportQuery sql = seriesQuery(query, tables_, split.dimension, span, series.step,
                                        bucketOf(span.from, series.step));
    const std::string answer = http_.execute(sql.sql, readLimit(), &sql.request);
    RowBinaryReader rows(answer);
    while (!rows.atEnd()) {
        const auto at = rows.number<std::int64_t>();
        const GroupKeyText key = groupKeyText(rows.text());
        const auto flows = rows.number<std::uint64_t>();
        const auto packets = rows.number<std::int64_t>();
        const auto packetsHigh = rows.number<std::int64_t>();
        const auto bytes = rows.number<std::int64_t>();
        const auto bytesHigh = rows.number<std::int64_t>();
        if (flows > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            refuseTotal("flow");
        if (at < 0 || at >= intervals || key.dimension != split.dimension)
            throw FlowStoreError(http_.url().text() + ": unexpected answer");
        const auto index = static_cast<std::size_t>(
            std::find(split.keys.begin(), split.keys.end(), key.text) - split.keys.begin());
        SeriesVolume& v = series.values[static_cast<std::size_t>(at) * keys + index];
        addExactly(v.bytes, exactTotal(bytes, bytesHigh, "byte"), "byte");
        addExactly(v.packets, exactTotal(packets, packetsHigh, "packet"), "packet");
        addExactly(v.flows, static_cast<std::int64_t>(flows), "flow");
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
