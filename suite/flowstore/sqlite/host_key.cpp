/*
 * Gives the text an answer uses for a dictionary host row: its name when column 3 has one,
 * otherwise its address, read from column 1 unless that holds kNotIpv4, else from the bytes of
 * column 2.
 */
#include "suite/flowstore/sqlite/host_key.h"

#include <algorithm>

#include "suite/flow/ipv4_address.h"
#include "suite/flow/ipv6_address.h"
#include "suite/flowstore/sqlite/flow_dictionary.h"

namespace flowstore {

std::string hostAddress(const SqliteStatement& host) {
    if (host.integer(1) != kNotIpv4)
        return formatIpv4(static_cast<std::uint32_t>(host.integer(1)));
    Ipv6Address address{};
    const std::string_view bytes = host.blob(2);
    // A blob shorter than the address leaves the remaining bytes zero, and a longer one is cut to
    // the address's size.
    std::copy_n(bytes.begin(), std::min(bytes.size(), address.size()), address.begin());
    return formatIpv6(address);
}

std::string hostKey(const SqliteStatement& host) {
    if (!host.textView(3).empty())
        return host.text(3);
    return hostAddress(host);
}

}  // namespace flowstore
