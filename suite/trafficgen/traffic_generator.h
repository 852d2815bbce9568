// Sample traffic for demonstrations and benchmarks: an office network with
// named workstations and servers behind two adapters, talking to internal
// servers and to the internet over the common services. Flows follow a daily
// rhythm (quiet nights, busy mornings and afternoons, slow weekends), a few
// hosts make most of the flows, and backup and file servers move most bytes.
// Flows come in order of their start, as a collector would store them. The
// same profile gives the same flows.
#pragma once

#include <cstdint>
#include <memory>

#include "suite/flow/flow_record.h"

namespace flowstore {

struct TrafficProfile {
    std::int64_t start = 0;  // wall-clock seconds; flows start in [start, start + days)
    int days = 7;
    std::int64_t records = 100000;  // spread over the days; then the days repeat
    int workstations = 240;
    int internetHosts = 3000;
    std::uint64_t seed = 1;
};

class TrafficGenerator {
  public:
    explicit TrafficGenerator(const TrafficProfile& profile);
    ~TrafficGenerator();
    TrafficGenerator(const TrafficGenerator&) = delete;
    TrafficGenerator& operator=(const TrafficGenerator&) = delete;

    FlowRecord next();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace flowstore
