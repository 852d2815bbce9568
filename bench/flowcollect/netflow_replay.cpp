// Replays a NetFlow v5 export for the collector benchmark: DATAGRAMS
// datagrams of 30 distinct one-way flows each, to HOST:PORT, in bursts of
// BURST datagrams with a short pause after each, so that a receiver that
// keeps up loses nothing in its socket buffer.
//
// usage: netflow_replay HOST PORT DATAGRAMS [BURST]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <thread>
#include <vector>

namespace {

void put(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * (n - 1 - i)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: netflow_replay HOST PORT DATAGRAMS [BURST]\n";
        return 2;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[2])));
    inet_pton(AF_INET, argv[1], &to.sin_addr);
    const long datagrams = std::atol(argv[3]);
    const long burst = argc > 4 ? std::atol(argv[4]) : 20;
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    constexpr int kRecords = 30;
    std::vector<std::uint8_t> d(24 + 48 * kRecords, 0);
    const auto now = static_cast<std::uint32_t>(std::time(nullptr));
    put(d, 0, 5, 2);
    put(d, 2, kRecords, 2);
    put(d, 4, 3600000, 4);
    put(d, 8, now, 4);
    std::uint32_t flow = 0;
    for (long i = 0; i < datagrams; ++i) {
        put(d, 16, static_cast<std::uint64_t>(i) * kRecords, 4);
        for (int r = 0; r < kRecords; ++r, ++flow) {
            const std::size_t at = 24 + 48 * static_cast<std::size_t>(r);
            put(d, at, 0x0a000000 | (flow & 0xffff), 4);            // source 10.0.x.y
            put(d, at + 4, 0xc0a80000 | ((flow >> 16) & 0xff), 4);  // destination
            put(d, at + 12, 1, 2);
            put(d, at + 16, 10, 4);
            put(d, at + 20, 4000, 4);
            put(d, at + 24, 3500000, 4);
            put(d, at + 28, 3590000, 4);
            put(d, at + 32, 1024 + flow % 50000, 2);
            put(d, at + 34, 443, 2);
            d[at + 38] = 6;
        }
        sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        if ((i + 1) % burst == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    close(fd);
    std::cout << datagrams * kRecords << "\n";
    return 0;
}
