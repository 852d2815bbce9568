// The service names of ports (flowstore::serviceName and isServicePort) looked up in a table by
// protocol and port, made once: the pairing asks about both ports of every record and the port
// of every flow it hands on, and a walk over the list of names each time was a twentieth of the
// receiving thread's work.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace flowcollect {

class ServicePorts {
  public:
    // The one table, made at its first use.
    static const ServicePorts& table();

    // What flowstore::serviceName gives.
    std::string name(int protocol, int port) const;
    // What flowstore::isServicePort gives.
    bool isService(int protocol, int port) const;

  private:
    // A port whose name is not in the table (more names than an index holds): asked for.
    static constexpr std::uint8_t kAsk = 255;

    ServicePorts();
    // The indices of the protocol's ports; none for other protocols and ports out of range,
    // which the list is asked about.
    const std::vector<std::uint8_t>* byProtocol(int protocol, int port) const;

    std::vector<std::string> names_;       // [0] is no name
    std::vector<std::uint8_t> tcp_, udp_;  // an index into names_, or kAsk, by port
};

}  // namespace flowcollect
