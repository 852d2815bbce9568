#include "suite/flowstore/clickhouse/clickhouse_request.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "suite/flow/ipv6_address.h"
#include "suite/flow/protocol_names.h"
#include "suite/flowstore/checked_filter.h"
#include "suite/flowstore/clickhouse/clickhouse_row_binary.h"
#include "suite/flowstore/keyed_totals.h"

namespace flowstore {
namespace {

// Both sides of a case-insensitive comparison are lowered, ASCII only, as SQLite's LIKE and
// NOCASE do; the server's lower() also touches ASCII letters only.
std::string asciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

void addCondition(std::string& where, const std::string& condition) {
    where += where.empty() ? " WHERE " : " AND ";
    where += condition;
}

void addAddressCondition(std::string& where, const AddressMask& mask, const char* column,
                         const char* prefix, AddressMask& value) {
    value = mask;
    const std::string text = std::string("(SELECT ") + prefix + "_value FROM request)";
    if (mask.isExact())
        addCondition(where, std::string("ipv6 = 0 AND ") + column + " = " + text);
    else
        addCondition(where, std::string("ipv6 = 0 AND bitAnd(") + column + ", (SELECT " + prefix +
                                "_bits FROM request)) = " + text);
}

}  // namespace

std::string RequestValues::rowBinary() const {
    RowBinaryWriter row;
    row.number(periodFrom);
    row.number(periodTo);
    row.text(adapter);
    row.number(source.bits);
    row.number(source.value);
    row.text(sourceHost);
    row.number(destination.bits);
    row.number(destination.value);
    row.text(destinationHost);
    row.number(protocol);
    row.number(port);
    row.text(service);
    return std::move(row.data());
}

// The WHERE clause, whose text depends only on which filters are set, and the values that
// go with it. The values are checked as for every store, so a request with several bad values
// is refused with the same message.
std::string buildWhere(const FlowQuery& q, RequestValues& values) {
    const CheckedFilter f = checkFilter(q);
    std::string where;
    if (f.from) {
        values.periodFrom = *f.from;
        addCondition(where, "start_time >= (SELECT period_from FROM request)");
    }
    if (f.to) {
        values.periodTo = *f.to;
        addCondition(where, "start_time < (SELECT period_to FROM request)");
    }
    if (f.adapter) {
        values.adapter = *f.adapter;
        addCondition(where, "adapter = (SELECT adapter FROM request)");
    }
    if (f.sourceAddress)
        addAddressCondition(where, *f.sourceAddress, "src_addr", "src", values.source);
    if (f.sourceHost) {
        values.sourceHost = asciiLower(*f.sourceHost);
        addCondition(where, "lower(src_host) LIKE (SELECT src_host FROM request)");
    }
    if (f.destinationAddress)
        addAddressCondition(where, *f.destinationAddress, "dst_addr", "dst", values.destination);
    if (f.destinationHost) {
        values.destinationHost = asciiLower(*f.destinationHost);
        addCondition(where, "lower(dst_host) LIKE (SELECT dst_host FROM request)");
    }
    if (f.protocol) {
        values.protocol = *f.protocol;
        addCondition(where, "protocol = (SELECT protocol FROM request)");
    }
    if (f.port) {
        values.port = *f.port;
        addCondition(where, "dst_port = (SELECT port FROM request)");
    } else if (f.service) {
        values.service = asciiLower(*f.service);
        addCondition(where, "lower(service) = (SELECT service FROM request)");
    }
    return where;
}

std::int64_t exactSum(std::int64_t wrapped, double approx, const char* what) {
    constexpr long double kWrap = 18446744073709551616.0L;  // 2^64
    const long double wraps =
        std::round((static_cast<long double>(approx) - static_cast<long double>(wrapped)) / kWrap);
    if (wraps != 0) {
        // The same refusal, in the same words, as a sum that overflows while merging.
        std::int64_t total = std::numeric_limits<std::int64_t>::max();
        addExactly(total, 1, what);
    }
    return wrapped;
}

std::string keyText(int dimension, std::string_view name, std::int64_t number, bool ipv6,
                    std::string_view address6) {
    if (!name.empty())
        return std::string(name);
    switch (dimension) {
        case 0:
        case 1:
            if (ipv6) {
                Ipv6Address address{};
                std::copy(address6.begin(), address6.end(), address.begin());
                return formatIpv6(address);
            }
            return formatIpv4(static_cast<std::uint32_t>(number));
        case 2:
            return protocolName(static_cast<int>(number));
        default:
            return std::to_string(number);
    }
}

}  // namespace flowstore
