/*
 * Maps IPv4 addresses to host names read from hosts-style text, and gives a flow record's
 * endpoints the names they still lack.
 */
#include "suite/flowstore/host_names.h"

#include <sstream>

#include "suite/flowstore/ipv4_address.h"

namespace flowstore {

void HostNames::load(std::istream& in) {
    std::string line;
    while (std::getline(in, line)) {
        // Everything from a '#' on is dropped; a line with no '#' stays whole, because find gives
        // npos and substr then keeps it all.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string address, name;
        // Lines with fewer than two words are skipped, and any words after the name are ignored.
        if (!(words >> address >> name))
            continue;
        // A line whose first word does not parse as IPv4 adds nothing.
        if (const auto parsed = parseIpv4(address))
            add(*parsed, name);
    }
}

void HostNames::add(std::uint32_t address, const std::string& name) {
    names_.emplace(address, name);
}

void HostNames::nameHosts(FlowRecord& record) const {
    auto fill = [this](std::string& name, std::uint32_t address) {
        // A name already set on the record is kept, not replaced.
        if (!name.empty())
            return;
        if (const auto it = names_.find(address); it != names_.end())
            name = it->second;
    };
    fill(record.sourceHost, record.sourceAddress);
    fill(record.destinationHost, record.destinationAddress);
}

}  // namespace flowstore
