#include "suite/collector/service_ports.h"

#include <algorithm>

#include "suite/flow/protocol_names.h"
#include "suite/flow/service_names.h"

namespace flowcollect {
namespace {

constexpr int kPorts = 65536;

}  // namespace

const ServicePorts& ServicePorts::table() {
    static const ServicePorts ports;
    return ports;
}

ServicePorts::ServicePorts() : names_(1), tcp_(kPorts, 0), udp_(kPorts, 0) {
    for (const auto& [protocol, indices] :
         {std::pair{flowstore::kTcp, &tcp_}, std::pair{flowstore::kUdp, &udp_}}) {
        for (int port = 0; port < kPorts; ++port) {
            std::string name = flowstore::serviceName(protocol, port);
            if (name.empty())
                continue;
            auto at = std::find(names_.begin(), names_.end(), name);
            if (at == names_.end() && names_.size() < kAsk) {
                names_.push_back(std::move(name));
                at = names_.end() - 1;
            }
            (*indices)[static_cast<std::size_t>(port)] =
                at == names_.end() ? kAsk : static_cast<std::uint8_t>(at - names_.begin());
        }
    }
}

const std::vector<std::uint8_t>* ServicePorts::byProtocol(int protocol, int port) const {
    if (port < 0 || port >= kPorts)
        return nullptr;
    if (protocol == flowstore::kTcp)
        return &tcp_;
    if (protocol == flowstore::kUdp)
        return &udp_;
    return nullptr;
}

std::string ServicePorts::name(int protocol, int port) const {
    const std::vector<std::uint8_t>* indices = byProtocol(protocol, port);
    const std::uint8_t index = indices ? (*indices)[static_cast<std::size_t>(port)] : kAsk;
    return index == kAsk ? flowstore::serviceName(protocol, port) : names_[index];
}

bool ServicePorts::isService(int protocol, int port) const {
    const std::vector<std::uint8_t>* indices = byProtocol(protocol, port);
    const std::uint8_t index = indices ? (*indices)[static_cast<std::size_t>(port)] : kAsk;
    if (index == kAsk)
        return flowstore::isServicePort(protocol, port);
    return index != 0 || (port > 0 && port < 1024);
}

}  // namespace flowcollect
