// Floods a collector with what an attacker or a broken exporter sends, for the memory soak
// (bench/flowcollect-floods.sh), from 127.0.0.1 to 127.0.0.1:PORT, paced so that the
// collector receives it rather than the kernel dropping it:
//
//   netflow_flood PORT interfaces DATAGRAMS       NetFlow v9, each record a new interface
//   netflow_flood PORT wide-templates COUNT       IPFIX templates of 16000 fields
//   netflow_flood PORT many-templates DATAGRAMS   8000 one-field templates a datagram
//   netflow_flood PORT domain-templates DOMAINS   500 one-field templates in each of DOMAINS
//   netflow_flood PORT domains COUNT              bare IPFIX headers, each a new domain
//   netflow_flood PORT conversations DATAGRAMS    NetFlow v5, 30 new conversations a datagram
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

#include "tests/flowcollect/export_datagrams.h"

namespace {

using namespace flowcollect;
using namespace flowcollect::testing;

int fd = -1;
sockaddr_in to{};
long sent = 0;

void send(const Bytes& d) {
    sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    // Bursts of 20, then a pause: the collector keeps up, so it holds what it is sent.
    if (++sent % 20 == 0)
        std::this_thread::sleep_for(std::chrono::microseconds(d.size() > 8000 ? 4000 : 500));
}

Bytes oneFieldTemplates(int count) {
    Writer w;
    for (int i = 0; i < count; ++i)
        w.bytes(templateRecord(256 + i, {{InformationElement::octetDeltaCount, 4}}));
    return set(2, w.b);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: netflow_flood PORT MODE N\n";
        return 2;
    }
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[1])));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    const std::string mode = argv[2];
    const long n = std::atol(argv[3]);
    const auto now = static_cast<std::uint32_t>(std::time(nullptr));
    using enum InformationElement;
    if (mode == "interfaces") {
        const Bytes tmpl = set(0, templateRecord(256, {{sourceIPv4Address, 4},
                                                       {destinationIPv4Address, 4},
                                                       {protocolIdentifier, 1},
                                                       {packetDeltaCount, 4},
                                                       {octetDeltaCount, 4},
                                                       {ingressInterface, 4}}));
        std::uint32_t index = 0;
        for (long i = 0; i < n; ++i) {
            Writer records;
            for (int r = 0; r < 3000; ++r)
                records.u32(0x0a000001).u32(0x0a000002).u8(17).u32(1).u32(100).u32(index++);
            send(v9({tmpl, set(256, records.b)}, static_cast<std::uint32_t>(i), 0, 3600000, now));
        }
    } else if (mode == "wide-templates") {
        Writer wide;
        wide.u16(256).u16(16000);
        for (int f = 0; f < 16000; ++f)
            wide.u16(static_cast<int>(octetDeltaCount)).u16(4);
        for (long i = 0; i < n; ++i)
            send(ipfix({set(2, wide.b)}, static_cast<std::uint32_t>(i), 0, now));
    } else if (mode == "many-templates") {
        const Bytes many = oneFieldTemplates(8000);
        for (long i = 0; i < n; ++i)
            send(ipfix({many}, 1, 0, now));
    } else if (mode == "domain-templates") {
        const Bytes some = oneFieldTemplates(500);
        for (long i = 0; i < n; ++i)
            send(ipfix({some}, static_cast<std::uint32_t>(i), 0, now));
    } else if (mode == "domains") {
        for (long i = 0; i < n; ++i)
            send(ipfix({}, static_cast<std::uint32_t>(i), 0, now));
    } else if (mode == "conversations") {
        Bytes d = v5(30, 30, 0, 0, 0, now);
        for (long i = 0; i < n; ++i) {
            for (std::size_t r = 0; r < 30; ++r) {
                const auto c = static_cast<std::uint32_t>(i * 30 + static_cast<long>(r));
                const std::size_t at = 24 + 48 * r;
                d[at + 2] = static_cast<std::uint8_t>(c >> 8);  // 10.x.y.1 for each one
                d[at + 1] = static_cast<std::uint8_t>(c >> 16);
                d[at + 3] = static_cast<std::uint8_t>(c);
            }
            d[16] = static_cast<std::uint8_t>((i * 30) >> 24);
            d[17] = static_cast<std::uint8_t>((i * 30) >> 16);
            d[18] = static_cast<std::uint8_t>((i * 30) >> 8);
            d[19] = static_cast<std::uint8_t>(i * 30);
            send(d);
        }
    } else {
        std::cerr << "unknown mode " << mode << "\n";
        return 2;
    }
    close(fd);
    std::cout << sent << "\n";
    return 0;
}
