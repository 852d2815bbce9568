/*
 * Builds the host and service WHERE clauses of a flow query. Each set filter adds one condition,
 * with its values in the order of its placeholders. A table with no filter set gets no clause at
 * all.
 */
#include "suite/flowstore/sqlite/sql_filter.h"

#include <string_view>

namespace flowstore {
namespace {

class ClauseBuilder {
  public:
    void add(std::string_view condition, std::vector<BoundValue> values) {
        // The first condition opens the clause; each later one is joined by AND.
        filter_.where += filter_.where.empty() ? " WHERE " : " AND ";
        filter_.where += condition;
        for (auto& v : values)
            filter_.values.push_back(std::move(v));
    }
    std::optional<SqlFilter> finish() {
        // No condition gives nullopt rather than an empty clause.
        if (filter_.where.empty())
            return std::nullopt;
        return std::move(filter_);
    }

  private:
    SqlFilter filter_;
};

std::optional<SqlFilter> hostFilter(const std::optional<AddressMask>& address,
                                    const std::optional<std::string>& pattern) {
    ClauseBuilder clause;
    // The mask's upper bits keep IPv6 hosts (stored as -1) out.
    constexpr std::int64_t kAbove32Bits = ~std::int64_t{0xffffffff};
    if (address && address->isExact()) {
        clause.add("addr = ?", {std::int64_t{address->value}});
    } else if (address) {
        // The mask's leading fixed octets bound a range of the hosts' index by address, so
        // that "10.16.3.*" visits its 256 addresses, not every host.
        std::uint32_t leading = 0;
        for (std::uint32_t octet = 0xff000000u; octet != 0 && (address->bits & octet) == octet;
             octet >>= 8)
            leading |= octet;
        if (leading != 0)
            clause.add("addr BETWEEN ? AND ?",
                       {std::int64_t{address->value & leading},
                        std::int64_t{(address->value & leading) | ~leading}});
        clause.add("(addr & ?) = ?",
                   {kAbove32Bits | std::int64_t{address->bits}, std::int64_t{address->value}});
    }
    if (pattern)
        clause.add("name LIKE ? ESCAPE '\\'", {*pattern});
    return clause.finish();
}

}  // namespace

FlowFilter parseFlowFilter(const FlowQuery& q) {
    FlowFilter filter;
    filter.values = checkFilter(q);
    const CheckedFilter& v = filter.values;
    filter.sourceHosts = hostFilter(v.sourceAddress, v.sourceHost);
    filter.destinationHosts = hostFilter(v.destinationAddress, v.destinationHost);
    ClauseBuilder services;
    // A port takes precedence over a service name, and the name is compared case-insensitively.
    if (v.port)
        services.add("port = ?", {std::int64_t{*v.port}});
    else if (v.service)
        services.add("name = ? COLLATE NOCASE", {*v.service});
    filter.services = services.finish();
    return filter;
}

}  // namespace flowstore
