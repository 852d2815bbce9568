// Room for the datagrams one receive call takes from the socket (recvmmsg): each with its
// bytes, its length and its sender, so that a busy collector pays one system call for many
// datagrams. Each datagram has room for the largest a UDP socket can deliver, so none is cut.
#pragma once

#include <sys/socket.h>
#include <sys/uio.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "suite/collector/datagram_intake.h"

namespace flowcollect {

class DatagramBatch {
  public:
    static constexpr std::size_t kMost = 64;     // datagrams a call takes at most
    static constexpr std::size_t kRoom = 65536;  // bytes each: more than any UDP datagram

    DatagramBatch();
    DatagramBatch(const DatagramBatch&) = delete;
    DatagramBatch& operator=(const DatagramBatch&) = delete;

    // What the last receive took.
    std::size_t size() const { return count_; }
    const std::uint8_t* data(std::size_t i) const { return bytes_.get() + i * kRoom; }
    std::size_t length(std::size_t i) const { return headers_[i].msg_len; }
    // The sender of datagram i; one exporter's datagrams share the text made for the first.
    const Sender& sender(std::size_t i);

    // For the socket: the headers to fill, and how many it filled.
    mmsghdr* prepare();
    void received(std::size_t count);

  private:
    std::unique_ptr<std::uint8_t[]> bytes_;  // left untouched until the kernel writes it
    std::array<mmsghdr, kMost> headers_{};
    std::array<iovec, kMost> vectors_{};
    std::array<sockaddr_storage, kMost> addresses_{};
    std::size_t count_ = 0;
    sockaddr_storage lastAddress_{};
    socklen_t lastLength_ = 0;
    Sender last_;
};

}  // namespace flowcollect
