/*
 * Parses allow-list entries into 128-bit networks and matches senders against them. IPv4 entries
 * are stored as mapped IPv6 addresses with their prefix widened by 96 bits, so one bytewise prefix
 * comparison serves both families. An empty list allows every sender.
 */
#include "suite/collector/exporter_allow_list.h"

#include <cstdlib>

#include "suite/flow/ipv4_address.h"
#include "suite/flow/ipv6_address.h"

namespace flowcollect {

bool ExporterAllowList::add(const std::string& spec) {
    const auto slash = spec.find('/');
    const std::string address = spec.substr(0, slash);
    Network n;
    int width;
    if (const auto v4 = flowstore::parseIpv4(address)) {
        n.address = flowstore::mappedIpv4(*v4);
        width = 32;
    } else if (const auto v6 = flowstore::parseIpv6(address)) {
        n.address = *v6;
        width = 128;
    } else {
        return false;
    }
    int prefix = width;
    if (slash != std::string::npos) {
        const std::string text = spec.substr(slash + 1);
        char* end = nullptr;
        const long value = std::strtol(text.c_str(), &end, 10);
        if (text.empty() || text.size() > 3 || *end != '\0' || value < 0 || value > width)
            return false;
        prefix = static_cast<int>(value);
    }
    n.prefix = prefix + (128 - width);
    networks_.push_back(n);
    return true;
}

bool ExporterAllowList::allows(const flowstore::Ipv6Address& address) const {
    if (networks_.empty())
        return true;
    for (const Network& n : networks_) {
        bool match = true;
        // Compares a byte at a time and masks only the last partial byte: prefix 105 (IPv4 /9)
        // checks bytes 0 to 12 whole, then byte 13 with mask 0x80.
        for (int bit = 0; bit < n.prefix && match; bit += 8) {
            const int bits = std::min(8, n.prefix - bit);
            const auto mask = static_cast<std::uint8_t>(0xff << (8 - bits));
            match = ((address[bit / 8] ^ n.address[bit / 8]) & mask) == 0;
        }
        if (match)
            return true;
    }
    return false;
}

}  // namespace flowcollect
