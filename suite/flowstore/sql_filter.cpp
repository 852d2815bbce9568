/*
 * Turns a FlowQuery's text fields into a FlowFilter and rejects malformed values with
 * FlowQueryError. Host masks and services become WHERE clauses built by ClauseBuilder, which joins
 * conditions with AND and appends their values in placeholder order. A clause with nothing set
 * stays nullopt.
 */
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
    // The first condition opens the clause with WHERE and later ones join with AND; values are
    // appended in the order of the condition's placeholders.
    void add(std::string_view condition, std::vector<BoundValue> values) {
        filter_.where += filter_.where.empty() ? " WHERE " : " AND ";
        filter_.where += condition;
        for (auto& v : values)
            filter_.values.push_back(std::move(v));
    }
    // When no condition was added, the result is nullopt rather than an empty clause.
    std::optional<SqlFilter> finish() {
        if (filter_.where.empty())
            return std::nullopt;
        return std::move(filter_);
    }

  private:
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

void addAddressMask(ClauseBuilder& clause, std::string_view key, const std::string& text) {
    const auto mask = parseAddressMask(text);
    if (!mask)
        reject(key, text, "an address mask like 10.0.*.*");
    // A mask made only of wildcards filters nothing, so it adds no condition.
    if (mask->isAny())
        return;
    // The mask's upper bits keep IPv6 hosts (stored as -1) out.
    constexpr std::int64_t kAbove32Bits = ~std::int64_t{0xffffffff};
    if (mask->isExact())
        clause.add("addr = ?", {std::int64_t{mask->value}});
    else
        clause.add("(addr & ?) = ?",
                   {kAbove32Bits | std::int64_t{mask->bits}, std::int64_t{mask->value}});
}

std::optional<SqlFilter> hostFilter(std::string_view addressKey, const std::string& addressMask,
                                    const std::string& hostMask) {
    ClauseBuilder clause;
    if (!addressMask.empty())
        addAddressMask(clause, addressKey, addressMask);
    if (!hostMask.empty())
        clause.add("name LIKE ? ESCAPE '\\'", {hostMaskToLikePattern(hostMask)});
    return clause.finish();
}

// Allowing at most five digits keeps stoi in range; 65536 to 99999 are then refused.
bool isPortNumber(std::string_view text) {
    if (text.empty() || text.size() > 5)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return std::stoi(std::string(text)) <= 65535;
}

}  // namespace

FlowFilter parseFlowFilter(const FlowQuery& q) {
    FlowFilter filter;
    if (!q.periodFrom.empty())
        filter.from = stampValue("period_from", q.periodFrom);
    if (!q.periodTo.empty()) {
        const std::int64_t to = stampValue("period_to", q.periodTo);
        // The open-end stamp is still checked as a stamp, but it leaves `to` unset, so the period
        // has no end.
        if (q.periodTo != kOpenEndStamp)
            filter.to = to;
    }
    if (!q.adapter.empty())
        filter.adapter = q.adapter;
    filter.sourceHosts = hostFilter("source_address_mask", q.sourceAddressMask, q.sourceHostMask);
    filter.destinationHosts = hostFilter("dest_address_mask", q.destAddressMask, q.destHostMask);
    if (!q.protocol.empty()) {
        const auto protocol = parseProtocol(q.protocol);
        if (!protocol)
            reject("protocol", q.protocol, "icmp, tcp, udp or a protocol number");
        filter.protocol = *protocol;
    }
    if (!q.service.empty()) {
        ClauseBuilder clause;
        // Digits within the port range match the port; anything else matches a service name,
        // without regard to case.
        if (isPortNumber(q.service))
            clause.add("port = ?", {std::int64_t{std::stoi(q.service)}});
        else
            clause.add("name = ? COLLATE NOCASE", {q.service});
        filter.services = clause.finish();
    }
    return filter;
}

}  // namespace flowstore
