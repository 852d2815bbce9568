// What the data services can tell a traffic report beyond its four tables: the values a filter
// form offers, and the request's traffic over time for a chart. A container service that can
// implements this beside AggregateContainer; a report finds it by dynamic_cast and does without
// when no container of its own does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "suite/qxreportscommon/aggregate_container.h"

namespace qxreports {

// Values the store holds, as the filters take them, each list sorted.
struct TrafficChoices {
    std::vector<std::string> adapters, protocols, services;
};

// Bytes, flows and packets per interval of the request's period (bounded by the stored
// traffic), one series per key and one ("other") for the rest.
struct TrafficSeries {
    struct Volume {
        std::uint64_t flows = 0, packets = 0, bytes = 0;
    };

    // What the keys are: "protocol" or "source host".
    std::string split;
    // "minute", "hour" or "day": the interval, chosen by the period's length.
    std::string step;
    // Stamps "YYYYMMDDHHNNSS": where each interval starts, then where the last one ends. The
    // first and the last interval may be cut by the period's edges.
    std::vector<std::string> bounds;
    // The series, largest first, "other" last.
    std::vector<std::string> keys;
    // values[interval * keys.size() + key].
    std::vector<Volume> values;

    std::size_t intervals() const { return bounds.empty() ? 0 : bounds.size() - 1; }
    const Volume& at(std::size_t interval, std::size_t key) const {
        return values[interval * keys.size() + key];
    }
};

class TrafficDetails {
  public:
    virtual ~TrafficDetails() = default;

    // The values offered for a request of this period (stamps as the request gives them; a
    // period that cannot be one offers the store's whole). Throws KTB_ErrorException when the
    // store cannot be read.
    virtual TrafficChoices choices(const std::string& periodFrom, const std::string& periodTo) = 0;
    // The series of the request the service prepared last; null when it has none.
    virtual const TrafficSeries* series() const = 0;
};

// The first of `containers` that tells more, or null.
inline TrafficDetails* trafficDetailsOf(const std::vector<AggregateContainer*>& containers) {
    for (AggregateContainer* container : containers) {
        if (auto* details = dynamic_cast<TrafficDetails*>(container))
            return details;
    }
    return nullptr;
}

}  // namespace qxreports
