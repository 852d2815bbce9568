// The collector's UDP socket: the address it listens on ("ADDR:PORT", "[ADDR]:PORT"), bound
// with a receive buffer large enough for bursts; each datagram comes with its sender, and the
// kernel counts the datagrams it dropped for want of room in that buffer.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "suite/collector/datagram_intake.h"
#include "suite/flowcollect/datagram_batch.h"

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

    // The receive buffer asked for, and what the kernel gave (in its own count, which holds
    // the bookkeeping of each datagram too: twice what it can take of datagrams' bytes).
    static constexpr int kWantedReceiveBuffer = 32 << 20;
    int receiveBuffer() const { return receiveBuffer_; }

    // Reads the waiting datagrams into `batch`, as many as it holds, in one call; returns how
    // many (0 when none is waiting).
    std::size_t receive(DatagramBatch& batch);

    // Datagrams the kernel dropped since the socket was opened (the count SO_RXQ_OVFL
    // reports).
    std::int64_t kernelDrops();

  private:
    int fd_ = -1;
    std::string bound_;
    int receiveBuffer_ = 0;
    std::int64_t drops_ = 0;
    std::uint32_t lastDropCount_ = 0;
};

// The sender of a datagram: its address as text (IPv4-mapped senders as dotted IPv4), port
// and address bytes.
Sender senderOf(const sockaddr_storage& from);

}  // namespace flowcollect
