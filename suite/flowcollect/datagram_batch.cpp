/*
 * Holds the buffers for one recvmmsg call. The constructor points each header's single iovec at
 * its own kRoom slice of one block, and prepare resets the per-call fields before each receive.
 * sender keeps the last sender's address, so a run of datagrams from one exporter builds its
 * Sender once.
 */
#include "suite/flowcollect/datagram_batch.h"

#include <cstring>

#include "suite/flowcollect/udp_socket.h"

namespace flowcollect {

DatagramBatch::DatagramBatch() : bytes_(new std::uint8_t[kMost * kRoom]) {
    for (std::size_t i = 0; i < kMost; ++i) {
        vectors_[i] = {bytes_.get() + i * kRoom, kRoom};
        headers_[i].msg_hdr.msg_iov = &vectors_[i];
        headers_[i].msg_hdr.msg_iovlen = 1;
    }
}

mmsghdr* DatagramBatch::prepare() {
    count_ = 0;
    for (std::size_t i = 0; i < kMost; ++i) {
        headers_[i].msg_hdr.msg_name = &addresses_[i];
        // The kernel overwrites msg_namelen with the real address length, so it has to be reset
        // before every receive.
        headers_[i].msg_hdr.msg_namelen = sizeof addresses_[i];
        headers_[i].msg_len = 0;
    }
    return headers_.data();
}

void DatagramBatch::received(std::size_t count) {
    count_ = count;
}

const Sender& DatagramBatch::sender(std::size_t i) {
    const socklen_t length = headers_[i].msg_hdr.msg_namelen;
    // Only the first length bytes are compared, which is the part the kernel filled.
    if (length != lastLength_ || std::memcmp(&addresses_[i], &lastAddress_, length) != 0) {
        last_ = senderOf(addresses_[i]);
        std::memcpy(&lastAddress_, &addresses_[i], length);
        lastLength_ = length;
    }
    return last_;
}

}  // namespace flowcollect
