/*
 * Turns the raw strings of a FlowQuery into a CheckedFilter, one field after another. It throws
 * FlowQueryError, naming the request key, at the first value that does not parse. Empty strings
 * and masks that match any address leave their field unset, so they do not filter.
 */
#include "suite/flowstore/checked_filter.h"

#include <string_view>

#include "suite/flow/host_mask.h"
#include "suite/flow/protocol_names.h"
#include "suite/flow/stamp.h"
#include "suite/flow/utf8_text.h"

namespace flowstore {
namespace {

[[noreturn]] void reject(std::string_view key, std::string_view value, std::string_view expected) {
    throw FlowQueryError(std::string(key),
                         "\"" + std::string(value) + "\" is not " + std::string(expected));
}

std::int64_t stampValue(std::string_view key, const std::string& value) {
    const auto seconds = parseStamp(value);
    if (!seconds)
        reject(key, value, "a time stamp YYYYMMDDHHNNSS");
    return *seconds;
}

// An empty text and an any-address mask both give nullopt, since both filter nothing.
std::optional<AddressMask> addressMask(std::string_view key, const std::string& text) {
    if (text.empty())
        return std::nullopt;
    const auto mask = parseAddressMask(text);
    if (!mask)
        reject(key, text, "an address mask like 10.0.*.*");
    if (mask->isAny())
        return std::nullopt;
    return mask;
}

// A mask is text: ClickHouse refuses a pattern that is not UTF-8, and SQLite matches one by
// rules of its own, so such a mask is refused the same way on every store.
std::optional<std::string> hostPattern(std::string_view key, const std::string& mask) {
    if (mask.empty())
        return std::nullopt;
    // The rejected mask is quoted with its non-UTF-8 bytes escaped, so the error message stays
    // valid text.
    if (!isUtf8(mask))
        reject(key, escapeNonUtf8(mask), "UTF-8 text");
    return hostMaskToLikePattern(mask);
}

bool isPortNumber(std::string_view text) {
    // At most five digits also keeps stoi from overflowing. For example, "65535" and "00080" (port
    // 80) pass, while "65536" and "80a" do not.
    if (text.empty() || text.size() > 5)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return std::stoi(std::string(text)) <= 65535;
}

}  // namespace

CheckedFilter checkFilter(const FlowQuery& q) {
    CheckedFilter filter;
    if (!q.periodFrom.empty())
        filter.from = stampValue("period_from", q.periodFrom);
    if (!q.periodTo.empty()) {
        const std::int64_t to = stampValue("period_to", q.periodTo);
        // The open-end stamp is still parsed for validity, but it leaves the end unset, so the
        // period is open.
        if (q.periodTo != kOpenEndStamp)
            filter.to = to;
    }
    // An empty or reversed period is a mistake in the request, not a question with no answer.
    if (filter.from && filter.to && *filter.to <= *filter.from)
        reject("period_to", q.periodTo, "after period_from \"" + q.periodFrom + "\"");
    if (!q.adapter.empty())
        filter.adapter = q.adapter;
    filter.sourceAddress = addressMask("source_address_mask", q.sourceAddressMask);
    filter.sourceHost = hostPattern("source_host_mask", q.sourceHostMask);
    filter.destinationAddress = addressMask("dest_address_mask", q.destAddressMask);
    filter.destinationHost = hostPattern("dest_host_mask", q.destHostMask);
    if (!q.protocol.empty()) {
        const auto protocol = parseProtocol(q.protocol);
        if (!protocol)
            reject("protocol", q.protocol, "icmp, tcp, udp or a protocol number");
        filter.protocol = *protocol;
    }
    // A service of digits up to 65535 filters by port; any other non-empty text filters by name,
    // so "70000" becomes a service name.
    if (isPortNumber(q.service))
        filter.port = std::stoi(q.service);
    else if (!q.service.empty())
        filter.service = q.service;
    return filter;
}

}  // namespace flowstore
