// Generated traffic of a site's Internet link: thousands of internal clients, a few dozen
// internal servers and a hundred thousand hosts outside, a steady stream of short flows (about
// 280 new ones a second, one direction each) and few of them heavy. With so many distinct
// hosts, a report's totals are not much smaller than the flows: the hard case for a report.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "suite/trafficgen/generated_traffic.h"
#include "suite/trafficgen/traffic_generator.h"

namespace flowstore {

class InternetTraffic : public GeneratedTraffic {
  public:
    explicit InternetTraffic(const TrafficProfile& profile);

    FlowRecord next() override;
    std::vector<NamedHost> namedHosts() const override;

  private:
    struct Host {
        std::uint32_t address;
        std::string name;  // empty for hosts without a DNS name
    };
    struct Server {
        Host host;
        int protocol, port;
    };

    std::int64_t nextStart();
    void fillPackets(FlowRecord& r);

    std::mt19937_64 random_;
    std::vector<Host> clients_, internet_;
    std::vector<Server> servers_;
    std::discrete_distribution<int> clientPick_, serverPick_, internetPick_, portPick_, targetPick_,
        packetCount_;
    std::poisson_distribution<int> perSecond_;
    std::int64_t second_;
    int leftThisSecond_ = 0;
};

}  // namespace flowstore
