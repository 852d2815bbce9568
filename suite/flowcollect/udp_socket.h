// The collector's UDP socket: the address it listens on ("ADDR:PORT", "[ADDR]:PORT"), bound
// with a receive buffer large enough for bursts, and the text of a datagram's sender.
#pragma once

#include <sys/socket.h>

#include <optional>
#include <string>
#include <utility>

namespace flowcollect {

struct ListenAddress {
    sockaddr_storage address{};
    socklen_t length = 0;
    std::string text;  // as written
    std::string host;  // its address, without brackets
};

// nullopt when the text is not ADDR:PORT with a numeric IPv4 or IPv6 address.
std::optional<ListenAddress> parseListenAddress(const std::string& text);

class UdpSocket {
  public:
    // Throws std::runtime_error when the address cannot be bound.
    explicit UdpSocket(const ListenAddress& listen);
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    int fd() const { return fd_; }
    // ADDR:PORT as bound (port 0 resolved).
    const std::string& bound() const { return bound_; }

  private:
    int fd_ = -1;
    std::string bound_;
};

// The sender's address as text (IPv4-mapped senders as dotted IPv4) and port.
std::pair<std::string, int> senderOf(const sockaddr_storage& from);

}  // namespace flowcollect
