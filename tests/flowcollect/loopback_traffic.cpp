// Sends known traffic between loopback addresses for the capture test:
//   loopback_traffic udp SRC DST PORT COUNT SIZE   COUNT datagrams of SIZE bytes
//   loopback_traffic tcp SRC DST PORT BYTES        one connection carrying BYTES bytes
// and waits until the receiving side has everything.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Builds an IPv4 socket address from dotted text and a port; text that inet_pton rejects ends the
// process with status 2, the same status as a usage error, so the caller can tell a bad argument
// from a failed system call.
sockaddr_in address(const char* ip, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, ip, &a.sin_addr) != 1) {
        std::cerr << "bad address " << ip << "\n";
        std::exit(2);
    }
    return a;
}

// Any failed call ends the process with status 1 and the errno text, so each socket step below
// either succeeds or stops the run.
void check(bool ok, const char* what) {
    if (!ok) {
        std::cerr << what << ": " << std::strerror(errno) << "\n";
        std::exit(1);
    }
}

// Both ends bind explicitly so the traffic carries the chosen source and destination addresses;
// the source is given port 0, so the kernel picks its port, and SO_REUSEADDR lets a repeated run
// bind the same TCP port while an earlier connection still lingers in TIME_WAIT.
int boundSocket(int type, const sockaddr_in& a) {
    const int fd = socket(AF_INET, type, 0);
    check(fd >= 0, "socket");
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    check(bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0, "bind");
    return fd;
}

}  // namespace

// argv[5] is COUNT in udp mode and BYTES in tcp mode; atoi and atol give 0 for text that is not a
// number, so "abc" means no datagrams or an empty connection rather than an error.
int main(int argc, char** argv) {
    if (argc < 6) {
        std::cerr << "usage: loopback_traffic udp|tcp SRC DST PORT N [SIZE]\n";
        return 2;
    }
    const std::string mode = argv[1];
    const int port = std::atoi(argv[4]);
    const long count = std::atol(argv[5]);
    const sockaddr_in source = address(argv[2], 0), destination = address(argv[3], port);
    // udp needs the seventh argument SIZE; udp with only six arguments falls through to the
    // unknown-mode message.
    if (mode == "udp" && argc == 7) {
        const std::size_t size = static_cast<std::size_t>(std::atol(argv[6]));
        const int receiver = boundSocket(SOCK_DGRAM, destination);
        const int sender = boundSocket(SOCK_DGRAM, source);
        // At least one byte, so data() points at real storage even for SIZE 0, which still sends
        // empty datagrams.
        std::vector<char> buffer(size > 0 ? size : 1, 'u');
        for (long i = 0; i < count; ++i) {
            check(sendto(sender, buffer.data(), size, 0,
                         reinterpret_cast<const sockaddr*>(&destination),
                         sizeof destination) == static_cast<ssize_t>(size),
                  "sendto");
            // Each datagram is received before the next is sent, so the run never floods the
            // receiving socket's buffer and exits only after every datagram has arrived.
            check(recv(receiver, buffer.data(), buffer.size(), 0) >= 0, "recv");
        }
        close(sender);
        close(receiver);
        return 0;
    }
    if (mode == "tcp") {
        const int listener = boundSocket(SOCK_STREAM, destination);
        check(listen(listener, 1) == 0, "listen");
        long received = 0;
        // Listening is already set up before connect, so the connect cannot be refused; the thread
        // counts bytes until recv returns 0 at end of stream.
        std::thread server([&] {
            const int peer = accept(listener, nullptr, nullptr);
            check(peer >= 0, "accept");
            char buffer[65536];
            for (ssize_t n; (n = recv(peer, buffer, sizeof buffer, 0)) > 0;)
                received += n;
            close(peer);
        });
        const int client = boundSocket(SOCK_STREAM, source);
        check(connect(client, reinterpret_cast<const sockaddr*>(&destination),
                      sizeof destination) == 0,
              "connect");
        std::vector<char> data(static_cast<std::size_t>(count), 't');
        for (std::size_t sent = 0; sent < data.size();) {
            const ssize_t n = send(client, data.data() + sent, data.size() - sent, 0);
            check(n > 0, "send");
            sent += static_cast<std::size_t>(n);
        }
        // Half-closing the write side is what lets the server's recv return 0; without it join
        // would wait forever.
        shutdown(client, SHUT_WR);
        server.join();
        close(client);
        close(listener);
        // received is read only after join, and any shortfall against BYTES gives status 1.
        return received == count ? 0 : 1;
    }
    std::cerr << "unknown mode " << mode << "\n";
    return 2;
}
