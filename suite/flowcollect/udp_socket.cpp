/*
 * Turns "ADDR:PORT" text into a socket address, binds a non-blocking UDP socket to it with a large
 * receive buffer, reads waiting datagrams in one recvmmsg call per receive, and turns a datagram's
 * source address into a Sender. parseListenAddress gives the ListenAddress the UdpSocket
 * constructor needs. kernelDrops keeps a running total across calls, so each call adds only what
 * the kernel counted since the previous one.
 */
#include "suite/flowcollect/udp_socket.h"

#include <arpa/inet.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "suite/collector/exporter_allow_list.h"
#include "suite/flow/ipv6_address.h"

namespace flowcollect {

std::optional<ListenAddress> parseListenAddress(const std::string& text) {
    // The last colon splits host from port, since IPv6 addresses hold colons of their own:
    // "[::1]:2055" splits into "[::1]" and "2055".
    const auto colon = text.rfind(':');
    if (colon == std::string::npos)
        return std::nullopt;
    ListenAddress a;
    a.text = text;
    a.host = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    // Brackets are stripped only when both are there; "[::1" stays as it is and fails inet_pton
    // below.
    if (a.host.size() >= 2 && a.host.front() == '[' && a.host.back() == ']')
        a.host = a.host.substr(1, a.host.size() - 2);
    char* end = nullptr;
    const long portNumber = std::strtol(port.c_str(), &end, 10);
    // strtol on an empty string leaves `end` at its start, which is already '\0', so the empty
    // check is needed. Port 0 passes and lets the kernel choose a port.
    if (port.empty() || *end != '\0' || portNumber < 0 || portNumber > 65535)
        return std::nullopt;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&a.address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&a.address);
    // IPv4 is tried first. Only numeric addresses are taken, because inet_pton does not resolve
    // names; anything else gives nullopt.
    if (inet_pton(AF_INET, a.host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<std::uint16_t>(portNumber));
        // The length tells bind which of the two structures `address` holds.
        a.length = sizeof *v4;
    } else if (inet_pton(AF_INET6, a.host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<std::uint16_t>(portNumber));
        a.length = sizeof *v6;
    } else {
        return std::nullopt;
    }
    return a;
}

UdpSocket::UdpSocket(const ListenAddress& listen) {
    sockaddr_storage address = listen.address;
    socklen_t length = listen.length;
    const int family = address.ss_family;
    // IPv6 hosts get their brackets back, so that bound_ reads "[::1]:PORT" and its port stays
    // after the last colon.
    const std::string text = (family == AF_INET6 ? "[" + listen.host + "]" : listen.host);
    fd_ = socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // errno is saved first, because close may overwrite it before the message is built.
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        const int error = errno;
        if (fd_ >= 0)
            close(fd_);
        throw std::runtime_error("cannot listen on " + listen.text + ": " + std::strerror(error));
    }
    // Room for bursts while the thread decodes; past the system's limit when allowed to
    // (root, CAP_NET_ADMIN), else as much as net.core.rmem_max allows.
    if (setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &kWantedReceiveBuffer,
                   sizeof kWantedReceiveBuffer) != 0)
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &kWantedReceiveBuffer, sizeof kWantedReceiveBuffer);
    // Reads back what the kernel actually granted, which can differ from kWantedReceiveBuffer; 0
    // when it cannot be read.
    socklen_t size = sizeof receiveBuffer_;
    if (getsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer_, &size) != 0)
        receiveBuffer_ = 0;
    // Reads the bound address back, so that a requested port 0 is reported as the port the kernel
    // chose.
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    const int port =
        ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    bound_ = text + ":" + std::to_string(port);
}

UdpSocket::~UdpSocket() {
    close(fd_);
}

std::size_t UdpSocket::receive(DatagramBatch& batch) {
    // Returns -1 both on error and when nothing is waiting (MSG_DONTWAIT), and both are handed to
    // the batch as 0 datagrams.
    const int n = recvmmsg(fd_, batch.prepare(), DatagramBatch::kMost, MSG_DONTWAIT, nullptr);
    batch.received(n > 0 ? static_cast<std::size_t>(n) : 0);
    return batch.size();
}

std::int64_t UdpSocket::kernelDrops() {
    // The socket's drop count, which SO_RXQ_OVFL would attach to the next datagram: asked
    // for now, so that drops after the last datagram read are counted too.
    std::uint32_t info[SK_MEMINFO_VARS] = {};
    socklen_t length = sizeof info;
    // The length check makes sure the kernel filled the drops entry before it is read.
    if (getsockopt(fd_, SOL_SOCKET, SO_MEMINFO, info, &length) == 0 &&
        length > SK_MEMINFO_DROPS * sizeof info[0]) {
        // The difference is taken in 32-bit unsigned arithmetic, so a wrap of the kernel's counter
        // still adds the right amount: from 4294967290 to 5 adds 11.
        drops_ += static_cast<std::uint32_t>(info[SK_MEMINFO_DROPS] - lastDropCount_);  // wraps
        lastDropCount_ = info[SK_MEMINFO_DROPS];
    }
    return drops_;
}

Sender senderOf(const sockaddr_storage& from) {
    // Stays empty when inet_ntop fails.
    char text[INET6_ADDRSTRLEN] = "";
    Sender s;
    if (from.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&from);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        // IPv4 senders are stored as the 16 bytes mappedIpv4 returns, so both families share one
        // 16-byte form in s.bytes.
        s.bytes = flowstore::mappedIpv4(ntohl(v4->sin_addr.s_addr));
        s.port = ntohs(v4->sin_port);
    } else {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&from);
        // A dual-stack socket reports IPv4 senders as IPv4-mapped IPv6; the IPv4 address is the
        // last four bytes (from offset 12), printed in dotted form.
        if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr))
            inet_ntop(AF_INET, v6->sin6_addr.s6_addr + 12, text, sizeof text);
        else
            inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        std::memcpy(s.bytes.data(), v6->sin6_addr.s6_addr, 16);
        s.port = ntohs(v6->sin6_port);
    }
    s.address = text;
    return s;
}

}  // namespace flowcollect
