// The service names of ports as the assembler asks for them, once per flow and twice more to
// tell which side serves: each port's answer is looked up in the list of services once and then
// read from a table, with the name kept once.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace flowstore {

class PortServices {
  public:
    PortServices();

    // serviceName(protocol, port) (service_names.h).
    const std::string& name(int protocol, int port);
    // isServicePort(protocol, port).
    bool isService(int protocol, int port) {
        return (port > 0 && port < 1024) || !name(protocol, port).empty();
    }

  private:
    static constexpr std::uint16_t kUnknown = 0xffff;  // not looked up yet

    std::vector<std::string> names_;  // [0] is the empty name
    // TCP's and UDP's ports: the place of their name in names_, or kUnknown.
    std::array<std::vector<std::uint16_t>, 2> places_;
    std::string other_;  // the answer for other protocols and ports out of range
};

}  // namespace flowstore
