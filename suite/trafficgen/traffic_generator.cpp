/*
 * Forwards every call to the generator for the profile's shape, which is made once at
 * construction.
 */
#include "suite/trafficgen/traffic_generator.h"

#include "suite/trafficgen/internet_traffic.h"
#include "suite/trafficgen/office_traffic.h"

namespace flowstore {

namespace {

// Any shape other than Internet gets office traffic.
std::unique_ptr<GeneratedTraffic> trafficOf(const TrafficProfile& profile) {
    if (profile.shape == TrafficShape::Internet)
        return std::make_unique<InternetTraffic>(profile);
    return std::make_unique<OfficeTraffic>(profile);
}

}  // namespace

TrafficGenerator::TrafficGenerator(const TrafficProfile& profile) : traffic_(trafficOf(profile)) {}

TrafficGenerator::~TrafficGenerator() = default;

FlowRecord TrafficGenerator::next() {
    return traffic_->next();
}

std::vector<NamedHost> TrafficGenerator::namedHosts() const {
    return traffic_->namedHosts();
}

}  // namespace flowstore
