// Sends export datagrams to a collector on loopback for the end-to-end tests:
//
//   export_sender hostile PORT
//       every case of hostile_datagrams.h, case N from 127.0.0.(10+N), each followed by an
//       ordinary flow to port 40100+N from a new exporter, 127.0.1.(10+N); prints the number of
//       cases
//   export_sender v5 PORT DATAGRAMS CONVERSATIONS [FIRST_SEQUENCE]
//       NetFlow v5 datagrams of 30 records, as fast as the socket takes them: record R of
//       datagram D is conversation (30 D + R) % CONVERSATIONS, 10.0.0.1 > 10.0.0.2:(20000 +
//       conversation) udp, 1 packet of 100 bytes, a few seconds before now; the flow sequence
//       counts on from FIRST_SEQUENCE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>
#include <thread>

#include "tests/flowcollect/hostile_datagrams.h"

namespace {

using namespace flowcollect::testing;

sockaddr_in loopback(const std::string& address, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    return a;
}

// A UDP socket sending from `address`.
int socketFrom(const std::string& address) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in from = loopback(address, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) {
        std::perror(("bind " + address).c_str());
        std::exit(1);
    }
    return fd;
}

void send(int fd, const sockaddr_in& to, const Bytes& datagram) {
    if (sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to) != static_cast<ssize_t>(datagram.size())) {
        std::perror("sendto");
        std::exit(1);
    }
}

int sendHostile(int port) {
    const sockaddr_in to = loopback("127.0.0.1", port);
    const auto now = static_cast<std::uint32_t>(std::time(nullptr));
    const std::vector<HostileCase> cases = hostileCases(now);
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const int fd = socketFrom("127.0.0." + std::to_string(10 + n));
        for (std::size_t i = 0; i < cases[n].datagrams.size(); ++i) {
            send(fd, to, cases[n].datagrams[i]);
            // Paced, so that the collector's socket buffer never overflows.
            if (i % 20 == 19)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        close(fd);
        const int ordinary = socketFrom("127.0.1." + std::to_string(10 + n));
        send(ordinary, to, ordinaryDatagram(now, 40100 + static_cast<int>(n)));
        close(ordinary);
    }
    std::cout << cases.size() << "\n";
    return 0;
}

int sendV5(int port, long datagrams, long conversations, std::uint32_t sequence) {
    const sockaddr_in to = loopback("127.0.0.1", port);
    const int fd = socketFrom("127.0.0.1");
    constexpr int kRecords = 30;
    const auto now = static_cast<std::uint32_t>(std::time(nullptr));
    Bytes d = v5(kRecords, kRecords, 0, 0, 0, now);
    auto put = [&](std::size_t at, std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            d[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * (n - 1 - i)));
    };
    for (long i = 0; i < datagrams; ++i) {
        put(16, sequence + static_cast<std::uint64_t>(i) * kRecords, 4);
        for (int r = 0; r < kRecords; ++r) {
            const std::size_t at = 24 + 48 * static_cast<std::size_t>(r);
            const long conversation = (i * kRecords + r) % conversations;
            put(at + 16, 1, 4);    // packets
            put(at + 20, 100, 4);  // bytes
            put(at + 34, 20000 + static_cast<std::uint64_t>(conversation), 2);
            d[at + 38] = 17;
        }
        send(fd, to, d);
    }
    close(fd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "hostile")
        return sendHostile(std::atoi(argv[2]));
    if (mode == "v5" && argc >= 5)
        return sendV5(std::atoi(argv[2]), std::atol(argv[3]), std::atol(argv[4]),
                      argc > 5 ? static_cast<std::uint32_t>(std::atol(argv[5])) : 0);
    std::cerr << "usage: export_sender hostile PORT | v5 PORT DATAGRAMS CONVERSATIONS [SEQUENCE]\n";
    return 2;
}
