#include "suite/trafficgen/internet_traffic.h"

#include <array>
#include <cmath>

#include "suite/flow/protocol_names.h"
#include "suite/flow/service_names.h"

namespace flowstore {
namespace {

constexpr int kClients = 4000, kServers = 50, kInternetHosts = 100000;
constexpr double kFlowsPerSecond = 280;
constexpr int kHighPort = -1;  // a random port from 1024 up

struct Port {
    int protocol, port;
    double weight;
};

// Services of the outside world, the web first (QUIC as well as TCP), and some high ports.
constexpr std::array<Port, 16> kInternetPorts{{
    {kTcp, 443, 55},
    {kTcp, 80, 9},
    {kUdp, 443, 4},
    {kTcp, 8443, 2},
    {kTcp, 993, 1.5},
    {kTcp, 22, 1},
    {kTcp, 587, 0.5},
    {kTcp, 5222, 0.5},
    {kUdp, 53, 1},
    {kUdp, 123, 0.5},
    {kUdp, 3478, 1},
    {kUdp, 4500, 1},
    {kUdp, 500, 0.3},
    {kTcp, 8080, 1},
    {kTcp, kHighPort, 2.5},
    {kUdp, kHighPort, 2},
}};

// The internal servers' services by rank: the busiest ones resolve names and serve files.
constexpr std::array<Port, 20> kServerPorts{{
    {kUdp, 53, 0},  {kUdp, 53, 0},   {kTcp, 445, 0},  {kTcp, 443, 0},  {kTcp, 389, 0},
    {kTcp, 993, 0}, {kUdp, 88, 0},   {kTcp, 8080, 0}, {kUdp, 123, 0},  {kTcp, 5432, 0},
    {kTcp, 443, 0}, {kTcp, 80, 0},   {kTcp, 445, 0},  {kTcp, 22, 0},   {kTcp, 3389, 0},
    {kUdp, 514, 0}, {kTcp, 1433, 0}, {kUdp, 161, 0},  {kTcp, 9100, 0}, {kTcp, 25, 0},
}};

enum Target { ToServer, ToInternet, ToScattered };

// Zipf-like weights: the host of rank i is picked in proportion to 1 / i^exponent.
std::discrete_distribution<int> zipf(int count, double exponent) {
    std::vector<double> weights;
    weights.reserve(static_cast<std::size_t>(count));
    for (int i = 1; i <= count; ++i)
        weights.push_back(1.0 / std::pow(i, exponent));
    return {weights.begin(), weights.end()};
}

}  // namespace

InternetTraffic::InternetTraffic(const TrafficProfile& profile)
    : random_(profile.seed),
      clientPick_(zipf(kClients, 0.9)),
      serverPick_(zipf(kServers, 1.0)),
      internetPick_(zipf(kInternetHosts, 1.1)),
      targetPick_({30, 65, 5}),
      packetCount_({40, 25, 15, 10, 6, 4}),  // 1 to 6 packets, 2.3 on average
      perSecond_(kFlowsPerSecond),
      second_(profile.start) {
    // Ranks are spread over the clients' sixteen /24 networks, so that each holds busy and
    // quiet ones; one client in twenty has no DNS name.
    for (int i = 0; i < kClients; ++i)
        clients_.push_back({ipv4(10, 16, i % 16, i / 16 + 1),
                            i % 20 == 19 ? "" : formatName("pc-%04d.site.example", i + 1)});
    for (int i = 0; i < kServers; ++i) {
        const Port& p = kServerPorts[static_cast<std::size_t>(i) % kServerPorts.size()];
        servers_.push_back({{ipv4(10, 0, 0, 10 + i), formatName("srv-%02d.site.example", i + 1)},
                            p.protocol,
                            p.port});
    }
    // Outside hosts are known by their addresses only, as a capture shows them; multiplying
    // by an odd number mixes the low 24 bits without repeating any.
    for (int i = 0; i < kInternetHosts; ++i) {
        const std::uint32_t mixed = static_cast<std::uint32_t>(i) * 2654435761u & 0xffffffu;
        internet_.push_back({ipv4(23 + i % 100, 0, 0, 0) | mixed, ""});
    }
    std::vector<double> weights;
    for (const Port& p : kInternetPorts)
        weights.push_back(p.weight);
    portPick_ = {weights.begin(), weights.end()};
}

std::vector<NamedHost> InternetTraffic::namedHosts() const {
    std::vector<NamedHost> named;
    for (const auto* hosts : {&clients_, &internet_})
        for (const Host& h : *hosts)
            if (!h.name.empty())
                named.push_back({h.address, h.name});
    for (const Server& s : servers_)
        named.push_back({s.host.address, s.host.name});
    return named;
}

// Starts come second by second, as many to a second as a Poisson process of the rate gives.
std::int64_t InternetTraffic::nextStart() {
    while (leftThisSecond_ == 0) {
        leftThisSecond_ = perSecond_(random_);
        if (leftThisSecond_ == 0)
            ++second_;
    }
    const std::int64_t start = second_;
    if (--leftThisSecond_ == 0)
        ++second_;
    return start;
}

FlowRecord InternetTraffic::next() {
    const Host& client = clients_[static_cast<std::size_t>(clientPick_(random_))];
    FlowRecord r;
    switch (static_cast<Target>(targetPick_(random_))) {
        case ToServer: {
            const Server& s = servers_[static_cast<std::size_t>(serverPick_(random_))];
            r.destinationAddress = s.host.address;
            r.destinationHost = s.host.name;
            r.protocol = s.protocol;
            r.destinationPort = s.port;
            break;
        }
        case ToInternet: {
            const Host& h = internet_[static_cast<std::size_t>(internetPick_(random_))];
            const Port& p = kInternetPorts[static_cast<std::size_t>(portPick_(random_))];
            r.destinationAddress = h.address;
            r.protocol = p.protocol;
            r.destinationPort =
                p.port == kHighPort ? 1024 + static_cast<int>(random_() % 64512) : p.port;
            break;
        }
        case ToScattered: {
            // Scattered over the public addresses: a scan, monitoring, or a mistyped address.
            int first = 1 + static_cast<int>(random_() % 223);
            if (first == 10 || first == 127)
                ++first;
            r.destinationAddress =
                ipv4(first, 0, 0, 0) | static_cast<std::uint32_t>(random_() & 0xffffffu);
            r.protocol = kIcmp;
            break;
        }
    }
    r.startTime = nextStart();
    r.adapter = "eth0";
    r.sourceAddress = client.address;
    r.sourceHost = client.name;
    r.service = serviceName(r.protocol, r.destinationPort);
    fillPackets(r);
    return r;
}

// 1 to 6 packets of 40 to 1500 bytes: mostly small ones, some full-sized.
void InternetTraffic::fillPackets(FlowRecord& r) {
    r.packets = 1 + packetCount_(random_);
    r.bytes = 0;
    for (std::int64_t i = 0; i < r.packets; ++i) {
        const std::uint64_t kind = random_() % 20;
        if (r.protocol == kIcmp)
            r.bytes += 84;
        else if (kind < 9)
            r.bytes += 40 + static_cast<std::int64_t>(random_() % 61);
        else if (kind < 15)
            r.bytes += 100 + static_cast<std::int64_t>(random_() % 501);
        else
            r.bytes += 600 + static_cast<std::int64_t>(random_() % 901);
    }
    r.endTime =
        r.startTime + static_cast<std::int64_t>(random_() % static_cast<std::uint64_t>(r.packets));
}

}  // namespace flowstore
