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
    std::string name(int protocol, int port) const {
        const std::uint8_t index = indexOf(protocol, port);
        return index == kAsk ? ask(protocol, port) : names_[index];
    }
    // What flowstore::isServicePort gives.
    bool isService(int protocol, int port) const {
        const std::uint8_t index = indexOf(protocol, port);
        return index == kAsk ? askIsService(protocol, port)
                             : index != 0 || (port > 0 && port < 1024);
    }

  private:
    // A port whose name is not in the table (more names than an index holds): asked for.
    static constexpr std::uint8_t kAsk = 255;
    static constexpr int kTcp = 6, kUdp = 17;

    ServicePorts();
    static constexpr int kPorts = 65536;

    // The port's index into names_; kAsk for other protocols and numbers out of range, which
    // the list is asked about.
    std::uint8_t indexOf(int protocol, int port) const {
        if (port < 0 || port >= kPorts)
            return kAsk;
        if (protocol == kTcp)
            return tcp_[static_cast<std::size_t>(port)];
        if (protocol == kUdp)
            return udp_[static_cast<std::size_t>(port)];
        return kAsk;
    }
    static std::string ask(int protocol, int port);
    static bool askIsService(int protocol, int port);

    std::vector<std::string> names_;       // [0] is no name
    std::vector<std::uint8_t> tcp_, udp_;  // an index into names_, or kAsk, by port
};

}  // namespace flowcollect
