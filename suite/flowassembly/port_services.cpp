/*
 * Fills each protocol's 65536-entry port table only as ports are asked for: a TCP or UDP port's
 * name is looked up once, stored once in names_, and its place is recorded. Other protocols and
 * out-of-range ports are looked up anew on every call, into other_.
 */
#include "suite/flowassembly/port_services.h"

#include <algorithm>

#include "suite/flow/service_names.h"

namespace flowstore {

PortServices::PortServices() : names_(1) {}

const std::string& PortServices::lookUp(int protocol, int port) {
    if ((protocol != kTcp && protocol != kUdp) || port < 0 || port > 0xffff) {
        other_ = serviceName(protocol, port);
        return other_;
    }
    std::vector<std::uint16_t>& places = places_[protocol == kTcp ? 0 : 1];
    if (places.empty())
        places.assign(0x10000, kUnknown);
    std::uint16_t& place = places[static_cast<std::size_t>(port)];
    if (place == kUnknown) {
        const std::string found = serviceName(protocol, port);
        const auto at = std::find(names_.begin(), names_.end(), found);
        // Ports with the same name share one place; an unnamed port finds the empty name at place
        // 0.
        place = static_cast<std::uint16_t>(at - names_.begin());
        if (at == names_.end())
            names_.push_back(found);
    }
    return names_[place];
}

}  // namespace flowstore
