#include "suite/flowstore/clickhouse/host_addresses.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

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

// A row for each side whose host has a name, of the rows of `table` that `where` selects, each
// with its flows (`count`): the rows are read once for both sides.
std::string namedSides(const std::string& table, const std::string& where, const char* count) {
    return std::string(
               "SELECT side, ipv6, if(side = 0, src_addr, dst_addr) AS addr, if(side = 0, "
               "src_addr6, dst_addr6) AS addr6, if(side = 0, src_host, dst_host) AS name, c AS n "
               "FROM (SELECT ipv6, src_addr, src_addr6, src_host, dst_addr, dst_addr6, "
               "dst_host, ") +
           count + " AS c FROM " + table + where +
           ") ARRAY JOIN [toUInt8(0), toUInt8(1)] AS side WHERE name != ''";
}

// Per named host of each side (0 source, 1 destination): its name, the distinct addresses of
// its flows and their number. Whole hours (and days) come from sums, which keep every address:
// for a request that names no host the hour sums by named host, a fraction of the rows by the
// full key that one that names hosts must filter; the edges come from the flows. An unnamed
// host's key is its address, so only names are grouped: on a busy link most hosts have none.
std::string hostAddressesSql(const ClickHouseTables& tables, const RequestConditions& conditions,
                             bool byFullKey, const PeriodPieces& pieces, RequestValues& values) {
    std::vector<TimeSpan> hours = pieces.hours;
    if (pieces.days)
        hours.push_back(*pieces.days);
    std::string parts;
    if (!hours.empty() && byFullKey)
        parts = namedSides(tables.readHours, within(hours, "hour", conditions.flows, values),
                           "flow_count");
    else if (!hours.empty())
        parts = "SELECT side, ipv6, addr, addr6, name, flow_count AS n FROM " +
                tables.readHourNames + within(hours, "hour", conditions.volumes, values);
    if (!pieces.flows.empty())
        parts +=
            (parts.empty() ? "" : " UNION ALL ") +
            namedSides(tables.readFlows,
                       within(pieces.flows, "start_time", conditions.flows, values), "toUInt64(1)");
    return "SELECT side, name, groupUniqArrayIf(addr, ipv6 = 0) AS addresses4, "
           "groupUniqArrayIf(addr6, ipv6 = 1) AS addresses6, sum(n) AS flows FROM (" +
           parts + ") GROUP BY side, name FORMAT RowBinary";
}

}  // namespace

void addHostAddresses(ClickHouseHttp& http, const ClickHouseSettings& settings,
                      const ClickHouseTables& tables, const FlowQuery& query,
                      FlowVolumes& volumes) {
    if (volumes[0].empty() && volumes[1].empty())
        return;
    const CheckedFilter f = checkFilter(query);
    const PeriodPieces pieces = splitPeriod({f.from.value_or(-kFar), f.to.value_or(kFar)});
    if (pieces.hours.empty() && !pieces.days && pieces.flows.empty())
        return;
    RequestValues values;
    const RequestConditions conditions = requestConditions(f, values);
    const std::string sql = hostAddressesSql(tables, conditions, namesHosts(f), pieces, values);
    const ExternalTable request = values.table();
    const std::string answer = http.execute(sql, settings, &request);
    struct Named {
        std::vector<std::string> addresses;
        std::uint64_t flows = 0;
    };
    std::unordered_map<std::string, Named> hosts[2];
    RowBinaryReader rows(answer);
    while (!rows.atEnd()) {
        const auto dimension = rows.number<std::uint8_t>();
        const std::string name(rows.text());
        if (dimension > 1 || name.empty())
            throw FlowStoreError(http.url().text() + ": unexpected answer");
        // A host named like another's address shares its row, as in every store.
        Named& host = hosts[dimension][name];
        for (std::uint64_t n = rows.count(); n > 0; --n)
            host.addresses.push_back(formatIpv4(rows.number<std::uint32_t>()));
        for (std::uint64_t n = rows.count(); n > 0; --n) {
            Ipv6Address address{};
            const std::string_view bytes = rows.take(16);
            std::copy(bytes.begin(), bytes.end(), address.begin());
            host.addresses.push_back(formatIpv6(address));
        }
        host.flows = rows.number<std::uint64_t>();
    }
    for (int d = 0; d < 2; ++d) {
        // The rows' addresses are written into their columns. A row with more flows than its
        // named hosts has an unnamed host's too, whose address is the key.
        VolumeRows::Columns c = std::move(volumes[static_cast<std::size_t>(d)]).take();
        c.addresses.clear();
        c.addressEnds.clear();
        for (std::size_t row = 0; row < c.ends.size(); ++row) {
            const std::size_t begin = row == 0 ? 0 : c.ends[row - 1];
            const std::string key = c.keys.substr(begin, c.ends[row] - begin);
            const auto it = hosts[d].find(key);
            if (it == hosts[d].end()) {
                c.addresses += key;
            } else {
                std::vector<std::string>& addresses = it->second.addresses;
                if (c.flows[row] > it->second.flows)
                    addresses.push_back(key);
                std::sort(addresses.begin(), addresses.end());
                addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
                for (std::size_t i = 0; i < addresses.size(); ++i)
                    c.addresses.append(i == 0 ? "" : " ").append(addresses[i]);
            }
            c.addressEnds.push_back(c.addresses.size());
        }
        volumes[static_cast<std::size_t>(d)] = VolumeRows(std::move(c));
    }
}

}  // namespace flowstore
