/*
 * Keeps host names by IPv4 and IPv6 address, filled from hosts-format text or by direct adds, and
 * fills in only those host names of a flow record that are still empty. load turns each usable
 * line into an add call, and nameHosts then looks up the record's source and destination in the
 * table for the record's address family.
 */
#include "suite/flow/host_names.h"

#include <sstream>

#include "suite/flow/ipv4_address.h"
#include "suite/flow/ipv6_address.h"

namespace flowstore {

void HostNames::load(std::istream& in) {
    std::string line;
    while (std::getline(in, line)) {
        // Everything from '#' on is dropped, and a line without two words is skipped; any aliases
        // after the name are ignored.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string address, name;
        if (!(words >> address >> name))
            continue;
        if (const auto parsed = parseIpv4(address))
            add(*parsed, name);
        else if (const auto parsed6 = parseIpv6(address))
            add(*parsed6, name);
    }
}

void HostNames::add(std::uint32_t address, const std::string& name) {
    // emplace leaves an existing entry in place, so the first name given for an address wins.
    names_.emplace(address, name);
}

void HostNames::add(const Ipv6Address& address, const std::string& name) {
    names6_.emplace(address, name);
}

void HostNames::nameHosts(FlowRecord& record) const {
    if (empty())
        return;
    if (record.ipv6) {
        auto fill6 = [this](std::string& name, const Ipv6Address& address) {
            if (!name.empty())
                return;
            if (const auto it = names6_.find(address); it != names6_.end())
                name = it->second;
        };
        fill6(record.sourceHost, record.sourceAddress6);
        fill6(record.destinationHost, record.destinationAddress6);
        return;
    }
    auto fill = [this](std::string& name, std::uint32_t address) {
        if (!name.empty())
            return;
        if (const auto it = names_.find(address); it != names_.end())
            name = it->second;
    };
    fill(record.sourceHost, record.sourceAddress);
    fill(record.destinationHost, record.destinationAddress);
}

}  // namespace flowstore
