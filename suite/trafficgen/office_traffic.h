// Generated traffic of an office network: named workstations and servers behind two
// adapters, talking to internal servers and to the internet over the common services. Flows
// follow a daily rhythm (quiet nights, busy mornings and afternoons, slow weekends), a few
// hosts make most of the flows, and backup and file servers move most bytes.
#pragma once

#include <memory>
#include <vector>

#include "suite/trafficgen/generated_traffic.h"
#include "suite/trafficgen/traffic_generator.h"

namespace flowstore {

class OfficeTraffic : public GeneratedTraffic {
  public:
    explicit OfficeTraffic(const TrafficProfile& profile);
    ~OfficeTraffic() override;

    FlowRecord next() override;
    std::vector<NamedHost> namedHosts() const override;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace flowstore
