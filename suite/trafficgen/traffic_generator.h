// Sample traffic for demonstrations and benchmarks, in one of two shapes: an office network
// (a few hundred named hosts with a daily rhythm, office_traffic.h) or a site's Internet link
// (thousands of clients, a hundred thousand outside hosts, a steady stream of short flows,
// internet_traffic.h). Flows come in order of their start, as a collector would store them.
// The same profile gives the same flows.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "suite/flow/flow_record.h"
#include "suite/trafficgen/generated_traffic.h"

namespace flowstore {

enum class TrafficShape { Office, Internet };

struct TrafficProfile {
    std::int64_t start = 0;  // wall-clock seconds; flows start in [start, start + days)
    int days = 7;            // office: the flows are spread over the days, then the days repeat
    std::int64_t records = 100000;
    int workstations = 240;    // office
    int internetHosts = 3000;  // office
    std::uint64_t seed = 1;
    // Internet traffic comes at a steady rate from the start, whatever the days and records.
    TrafficShape shape = TrafficShape::Office;
};

class TrafficGenerator {
  public:
    explicit TrafficGenerator(const TrafficProfile& profile);
    ~TrafficGenerator();
    TrafficGenerator(const TrafficGenerator&) = delete;
    TrafficGenerator& operator=(const TrafficGenerator&) = delete;

    FlowRecord next();
    // The hosts the flows name, with their names: a hosts file for a capture of the flows.
    std::vector<NamedHost> namedHosts() const;

  private:
    std::unique_ptr<GeneratedTraffic> traffic_;
};

}  // namespace flowstore
