#include "suite/flowstore/clickhouse/host_addresses.h"

#include <algorithm>
#include <unordered_map>

#include "suite/flow/ipv4_address.h"
#include "suite/flow/ipv6_address.h"
#include "suite/flowstore/checked_filter.h"
#include "suite/flowstore/clickhouse/clickhouse_request.h"
#include "suite/flowstore/clickhouse/clickhouse_row_binary.h"
#include "suite/flowstore/period_pieces.h"

namespace flowstore {
namespace {

// An open side of a period: far enough for any stored flow, a whole number of days from 1970.
constexpr std::int64_t kFar = kDay * (std::int64_t{1} << 36);

// `column` within one of `spans`; the times are the store's own checked numbers.
std::string within(const std::vector<TimeSpan>& spans, const char* column) {
    std::string time;
    for (const TimeSpan& span : spans) {
        time += time.empty() ? "(" : " OR ";
        time += std::string("(") + column + " >= " + std::to_string(span.from) + " AND " + column +
                " < " + std::to_string(span.to) + ")";
    }
    return time + ")";
}

// The hosts' columns of the rows that the request selects: whole hours (and days) from the
// hour sums, which keep every address, the edges from the flows.
std::string selectedHosts(const ClickHouseTables& tables, const std::string& where,
                          const PeriodPieces& pieces) {
    const std::string columns =
        "SELECT ipv6, src_addr, src_addr6, src_host, dst_addr, dst_addr6, dst_host FROM ";
    const std::string also = where.empty() ? " WHERE " : where + " AND ";
    std::vector<TimeSpan> hours = pieces.hours;
    if (pieces.days)
        hours.push_back(*pieces.days);
    std::string parts;
    if (!hours.empty())
        parts = columns + tables.readHours + also + within(hours, "hour");
    if (!pieces.flows.empty())
        parts += (parts.empty() ? "" : " UNION ALL ") + columns + tables.readFlows + also +
                 within(pieces.flows, "start_time");
    return parts;
}

// Per host: its name, and the distinct addresses of its flows. Unnamed hosts are grouped by
// their address, which is their key.
std::string hostAddressesSql(const std::string& rows) {
    auto side = [&](const char* dimension, const std::string& s) {
        return std::string("SELECT toUInt8(") + dimension + ") AS dimension, " + s +
               "_host AS name, groupUniqArrayIf(" + s + "_addr, ipv6 = 0) AS addresses4, " +
               "groupUniqArrayIf(" + s + "_addr6, ipv6 = 1) AS addresses6 FROM (" + rows +
               ") GROUP BY " + s + "_host, if(" + s + "_host = '', ipv6, 0), if(" + s +
               "_host = '', " + s + "_addr, 0), if(" + s + "_host = '', " + s +
               "_addr6, toFixedString('', 16))";
    };
    return side("0", "src") + " UNION ALL " + side("1", "dst") + " FORMAT RowBinary";
}

}  // namespace

void addHostAddresses(ClickHouseHttp& http, const ClickHouseSettings& settings,
                      const ClickHouseTables& tables, const FlowQuery& query,
                      FlowVolumes& volumes) {
    if (volumes[0].empty() && volumes[1].empty())
        return;
    const CheckedFilter f = checkFilter(query);
    const PeriodPieces pieces = splitPeriod({f.from.value_or(-kFar), f.to.value_or(kFar)});
    // The filters but the period, which the pieces give.
    FlowQuery filters = query;
    filters.periodFrom.clear();
    filters.periodTo.clear();
    RequestValues values;
    const std::string where = buildWhere(filters, values);
    const ExternalTable request{"request", kRequestStructure, values.rowBinary()};
    const std::string selected = selectedHosts(tables, where, pieces);
    if (selected.empty())
        return;
    const std::string answer = http.execute(hostAddressesSql(selected), settings, &request);
    std::unordered_map<std::string, std::vector<std::string>> hosts[2];
    RowBinaryReader rows(answer);
    while (!rows.atEnd()) {
        const auto dimension = rows.number<std::uint8_t>();
        const std::string name(rows.text());
        std::vector<std::string> addresses(rows.count());
        for (std::string& address : addresses)
            address = formatIpv4(rows.number<std::uint32_t>());
        for (std::uint64_t n = rows.count(); n > 0; --n) {
            Ipv6Address address{};
            const std::string_view bytes = rows.take(16);
            std::copy(bytes.begin(), bytes.end(), address.begin());
            addresses.push_back(formatIpv6(address));
        }
        if (dimension > 1 || (name.empty() && addresses.size() != 1))
            throw FlowStoreError(http.url().text() + ": unexpected answer");
        // A host named like another's address shares its row, as in every store.
        std::vector<std::string>& all = hosts[dimension][name.empty() ? addresses[0] : name];
        all.insert(all.end(), addresses.begin(), addresses.end());
    }
    for (int d = 0; d < 2; ++d) {
        // The rows come as columns: made again with their addresses.
        std::vector<AggregateRow> rows = volumes[static_cast<std::size_t>(d)].rows();
        for (AggregateRow& row : rows) {
            const auto it = hosts[d].find(row.key);
            if (it == hosts[d].end())
                continue;
            row.addresses = std::move(it->second);
            std::sort(row.addresses.begin(), row.addresses.end());
            row.addresses.erase(std::unique(row.addresses.begin(), row.addresses.end()),
                                row.addresses.end());
        }
        volumes[static_cast<std::size_t>(d)] = VolumeRows(rows);
    }
}

}  // namespace flowstore
