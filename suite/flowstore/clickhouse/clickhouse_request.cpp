/*
 * Builds the pieces of a report's WHERE clauses from a checked filter, with every value carried in
 * the `request` external table rather than the query's text. requestConditions fills two clauses
 * at once: one for flows and the hour sums by the full key, and a narrower one for the sums by
 * dimension, which lack host columns. within then joins the period's spans to either clause. Each
 * RequestValues::add numbers its column in call order, so the same set filters always yield the
 * same query text.
 */
#include "suite/flowstore/clickhouse/clickhouse_request.h"

namespace flowstore {
namespace {

// Both sides of a case-insensitive comparison are lowered, ASCII only, as SQLite's LIKE and
// NOCASE do; the server's lower() also touches ASCII letters only.
std::string asciiLower(std::string text) {
    // Bytes outside 'A'..'Z', including those of multibyte UTF-8 characters, pass unchanged.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The first condition opens the clause; each later one is joined with AND.
void addCondition(std::string& where, const std::string& condition) {
    where += where.empty() ? " WHERE " : " AND ";
    where += condition;
}

// A mask whose set bits come first ("10.1.*.*") is a range of addresses, which the sort order
// of the hour sums can narrow; any other is tested bit by bit.
std::string addressCondition(const AddressMask& mask, const std::string& column,
                             RequestValues& values) {
    // The wildcard bits, which are the ones the mask leaves unset.
    const std::uint32_t rest = ~mask.bits;
    // Every condition requires ipv6 = 0, so IPv6 flows never match an IPv4 mask.
    if (mask.isExact())
        return "ipv6 = 0 AND " + column + " = " + values.add("UInt32", mask.value);
    // True only when the wildcard bits are all low bits. For "10.1.*.*", bits 0xFFFF0000 give rest
    // 0x0000FFFF; rest + 1 is 0x00010000, and the AND is 0, so the address must lie between value
    // and value | 0xFFFF.
    if ((rest & (rest + 1)) == 0)
        return "ipv6 = 0 AND " + column + " >= " + values.add("UInt32", mask.value) + " AND " +
               column + " <= " + values.add("UInt32", mask.value | rest);
    // Scattered wildcards, such as "10.*.3.*", leave no contiguous range, so only the masked bits
    // are compared.
    return "ipv6 = 0 AND bitAnd(" + column + ", " + values.add("UInt32", mask.bits) +
           ") = " + values.add("UInt32", mask.value);
}

}  // namespace

RequestConditions requestConditions(const CheckedFilter& f, RequestValues& values) {
    RequestConditions c;
    // Adapter, protocol, port and service are known to both the flows and the sums by dimension;
    // host and address tests go to the flows clause alone.
    auto both = [&c](const std::string& condition) {
        addCondition(c.flows, condition);
        addCondition(c.volumes, condition);
    };
    if (f.adapter)
        both("adapter = " + values.add("String", *f.adapter));
    if (f.sourceAddress)
        addCondition(c.flows, addressCondition(*f.sourceAddress, "src_addr", values));
    if (f.sourceHost)
        addCondition(c.flows,
                     "lower(src_host) LIKE " + values.add("String", asciiLower(*f.sourceHost)));
    if (f.destinationAddress)
        addCondition(c.flows, addressCondition(*f.destinationAddress, "dst_addr", values));
    if (f.destinationHost)
        addCondition(c.flows, "lower(dst_host) LIKE " +
                                  values.add("String", asciiLower(*f.destinationHost)));
    if (f.protocol)
        both("protocol = " + values.add("Int32", std::int32_t{*f.protocol}));
    // A port takes precedence over a service name; the two are never both sent.
    if (f.port)
        both("dst_port = " + values.add("Int32", std::int32_t{*f.port}));
    else if (f.service)
        both("lower(service) = " + values.add("String", asciiLower(*f.service)));
    return c;
}

std::string within(const std::vector<TimeSpan>& spans, const char* column,
                   const std::string& conditions, RequestValues& values) {
    std::string time;
    for (const TimeSpan& span : spans) {
        time += time.empty() ? "(" : " OR ";
        time += std::string("(") + column + " >= " + values.time(span.from) + " AND " + column +
                " < " + values.time(span.to) + ")";
    }
    time += ")";
    // `conditions` already starts with " WHERE ", so the spans are ANDed on. Each span is
    // half-open, from inclusive and to exclusive.
    return conditions.empty() ? " WHERE " + time : conditions + " AND " + time;
}

// Any of these forces reading the flows or the hour sums by the full key, since the other sums
// drop hosts.
bool namesHosts(const CheckedFilter& f) {
    return f.sourceAddress || f.destinationAddress || f.sourceHost || f.destinationHost;
}

}  // namespace flowstore
