#include "suite/flowstore/sql_filter.h"

#include <string_view>

#include "suite/flowstore/host_mask.h"
#include "suite/flowstore/ipv4_address.h"
#include "suite/flowstore/protocol_names.h"
#include "suite/flowstore/stamp.h"

namespace flowstore {
namespace {

class ClauseBuilder {
  public:
    void add(std::string_view condition, std::vector<BoundValue> values) {
        sql_ += sql_.empty() ? " WHERE " : " AND ";
        sql_ += condition;
        for (auto& v : values)
            filter_.values.push_back(std::move(v));
    }
    SqlFilter finish() {
        filter_.where = std::move(sql_);
        return std::move(filter_);
    }

  private:
    std::string sql_;
    SqlFilter filter_;
};

[[noreturn]] void reject(std::string_view key, std::string_view value, std::string_view expected) {
    throw FlowQueryError(std::string(key) + ": \"" + std::string(value) + "\" is not " +
                         std::string(expected));
}

std::int64_t stampValue(std::string_view key, const std::string& value) {
    const auto seconds = parseStamp(value);
    if (!seconds)
        reject(key, value, "a time stamp YYYYMMDDHHNNSS");
    return *seconds;
}

void addAddressMask(ClauseBuilder& clause, std::string_view key, std::string_view column,
                    const std::string& text) {
    const auto mask = parseAddressMask(text);
    if (!mask)
        reject(key, text, "an address mask like 10.0.*.*");
    if (mask->isAny())
        return;
    const std::string col(column);
    // Only one address is surely selective enough for an index: a mask with
    // wildcards may cover most of the traffic (a busy subnet), and visiting
    // most rows through an index is far slower than reading them in order.
    // The mask's upper bits keep IPv6 flows (stored as -1) out.
    constexpr std::int64_t kAbove32Bits = ~std::int64_t{0xffffffff};
    if (mask->isExact())
        clause.add(col + " = ?", {std::int64_t{mask->value}});
    else
        clause.add("(" + col + " & ?) = ?",
                   {kAbove32Bits | std::int64_t{mask->bits}, std::int64_t{mask->value}});
}

bool isPortNumber(std::string_view text) {
    if (text.empty() || text.size() > 5)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return std::stoi(std::string(text)) <= 65535;
}

}  // namespace

SqlFilter buildSqlFilter(const FlowQuery& q, TimeIndex timeIndex) {
    ClauseBuilder clause;
    // A unary plus keeps SQLite from choosing an index for the column.
    const std::string time = timeIndex == TimeIndex::Use ? "start_time" : "+start_time";
    if (!q.periodFrom.empty())
        clause.add(time + " >= ?", {stampValue("period_from", q.periodFrom)});
    if (!q.periodTo.empty()) {
        const std::int64_t to = stampValue("period_to", q.periodTo);
        if (q.periodTo != kOpenEndStamp)
            clause.add(time + " < ?", {to});
    }
    if (!q.adapter.empty())
        clause.add(timeIndex == TimeIndex::Use ? "adapter = ?" : "+adapter = ?", {q.adapter});
    if (!q.sourceAddressMask.empty())
        addAddressMask(clause, "source_address_mask", "src_addr", q.sourceAddressMask);
    if (!q.sourceHostMask.empty())
        clause.add("src_host LIKE ? ESCAPE '\\'", {hostMaskToLikePattern(q.sourceHostMask)});
    if (!q.destAddressMask.empty())
        addAddressMask(clause, "dest_address_mask", "dst_addr", q.destAddressMask);
    if (!q.destHostMask.empty())
        clause.add("dst_host LIKE ? ESCAPE '\\'", {hostMaskToLikePattern(q.destHostMask)});
    if (!q.protocol.empty()) {
        const auto protocol = parseProtocol(q.protocol);
        if (!protocol)
            reject("protocol", q.protocol, "icmp, tcp, udp or a protocol number");
        clause.add("protocol = ?", {std::int64_t{*protocol}});
    }
    if (!q.service.empty()) {
        if (isPortNumber(q.service))
            clause.add("dst_port = ?", {std::int64_t{std::stoi(q.service)}});
        else
            clause.add("service = ? COLLATE NOCASE", {q.service});
    }
    return clause.finish();
}

}  // namespace flowstore
