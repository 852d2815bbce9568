// One pass over the flow store per report request. The four volume services of a report read
// the same store with the same filters; the first of them that a request prepares runs the pass
// that computes all four dimensions, and the others take their rows from it. The pass is shared
// by every service that names the same store, and lives while one of them holds it. The pass
// also reads the request's traffic over time, for the report's chart.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "suite/flowstore/flow_store.h"

namespace containers {

class SharedVolumePass {
  public:
    explicit SharedVolumePass(std::string nativePath);

    // The rows of `dimension` for the request numbered `serial`: a new serial runs the pass
    // over the store (opening it read-only at first use), the same serial reuses it. Throws
    // flowstore::FlowStoreError or flowstore::FlowQueryError.
    std::vector<flowstore::AggregateRow> rows(std::uint64_t serial,
                                              flowstore::FlowDimension dimension,
                                              const flowstore::FlowQuery& query);
    // The traffic over time of request `serial`, read with its pass, and how it was split
    // (seriesSplitFor); null when that request's pass has not run.
    struct Series {
        flowstore::SeriesSplit split;
        flowstore::TrafficSeries series;
    };
    std::optional<Series> series(std::uint64_t serial);

    struct Choices {
        std::vector<std::string> adapters;
        std::vector<int> protocols;
        std::vector<std::string> services;
    };
    // What the store holds for a filter form (opening the store at first use).
    Choices choices();

  private:
    void openStore();

    std::mutex mutex_;
    std::string nativePath_;
    std::unique_ptr<flowstore::FlowStore> store_;
    std::optional<std::uint64_t> serial_;
    flowstore::FlowVolumes volumes_;
    Series series_;
};

// How a request's traffic over time is split: by protocol, the busiest five first and the rest
// as one; when the request names a protocol, which leaves one series, by its five busiest
// source hosts instead.
flowstore::SeriesSplit seriesSplitFor(const flowstore::FlowQuery& query,
                                      const flowstore::FlowVolumes& volumes);

// The pass of the store at `nativePath`, shared by every service of this process that names it.
std::shared_ptr<SharedVolumePass> sharedVolumePass(const std::string& nativePath);

}  // namespace containers
