/*
 * Builds, once per process, a per-port index table for TCP and for UDP into one list of distinct
 * service names, so that name and isService read an array instead of asking flowstore each time.
 */
#include "suite/collector/service_ports.h"

#include <algorithm>

#include "suite/flow/protocol_names.h"
#include "suite/flow/service_names.h"

namespace flowcollect {

const ServicePorts& ServicePorts::table() {
    static const ServicePorts ports;
    return ports;
}

ServicePorts::ServicePorts() : names_(1), tcp_(kPorts, 0), udp_(kPorts, 0) {
    static_assert(kTcp == flowstore::kTcp && kUdp == flowstore::kUdp);
    for (const auto& [protocol, indices] : {std::pair{kTcp, &tcp_}, std::pair{kUdp, &udp_}}) {
        for (int port = 0; port < kPorts; ++port) {
            std::string name = flowstore::serviceName(protocol, port);
            // Ports without a name keep index 0.
            if (name.empty())
                continue;
            auto at = std::find(names_.begin(), names_.end(), name);
            // Only indices 1 to 254 can hold names, since 255 is kAsk; names beyond those are not
            // added, and their ports get kAsk and fall back to flowstore.
            if (at == names_.end() && names_.size() < kAsk) {
                names_.push_back(std::move(name));
                at = names_.end() - 1;
            }
            (*indices)[static_cast<std::size_t>(port)] =
                at == names_.end() ? kAsk : static_cast<std::uint8_t>(at - names_.begin());
        }
    }
}

std::string ServicePorts::ask(int protocol, int port) {
    return flowstore::serviceName(protocol, port);
}

bool ServicePorts::askIsService(int protocol, int port) {
    return flowstore::isServicePort(protocol, port);
}

}  // namespace flowcollect
