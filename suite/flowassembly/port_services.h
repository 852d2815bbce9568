// The service names of ports as the assembler and the collector's pairing ask for them, once per
// flow and twice more to tell which side serves: each port's answer is looked up in the list of
// services once and then read from a table, with the name kept once.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "suite/flow/protocol_names.h"

namespace flowstore {

class PortServices {
  public:
    PortServices();

    // serviceName(protocol, port) (service_names.h). Inline: three calls a flow.
    const std::string& name(int protocol, int port) {
        if ((protocol == kTcp || protocol == kUdp) && port >= 0 && port <= 0xffff) {
            const std::vector<std::uint16_t>& places = places_[protocol == kTcp ? 0 : 1];
            if (!places.empty() && places[static_cast<std::size_t>(port)] != kUnknown)
                return names_[places[static_cast<std::size_t>(port)]];
        }
        return lookUp(protocol, port);
    }
    // isServicePort(protocol, port).
    bool isService(int protocol, int port) {
        return (port > 0 && port < 1024) || !name(protocol, port).empty();
    }

  private:
    static constexpr std::uint16_t kUnknown = 0xffff;  // not looked up yet

    // name() of a port not looked up yet, or of another protocol.
    const std::string& lookUp(int protocol, int port);

    std::vector<std::string> names_;  // [0] is the empty name
    // TCP's and UDP's ports: the place of their name in names_, or kUnknown.
    std::array<std::vector<std::uint16_t>, 2> places_;
    std::string other_;  // the answer for other protocols and ports out of range
};

}  // namespace flowstore
