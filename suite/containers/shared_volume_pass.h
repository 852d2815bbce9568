// One pass over the flow store per report request. The four volume services of a report read
// the same store with the same filters; the first of them that a request prepares runs the pass
// that computes all four dimensions, and the others take their rows from it. The pass is shared
// by every service that names the same store, and lives while one of them holds it. The pass
// also reads the request's traffic over time, for the report's chart.
#pragma once

#include <array>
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
    // over the store (opening it read-only at first use), the same serial reuses it. Each
    // dimension's rows are handed over, not copied: asking for one again runs the pass again.
    // Throws flowstore::FlowStoreError or flowstore::FlowQueryError.
    flowstore::VolumeRows rows(std::uint64_t serial, flowstore::FlowDimension dimension,
                               const flowstore::FlowQuery& query);
    // The traffic over time of request `serial`, read in its pass, and what it is split by
    // (seriesDimensionFor); null when that request's pass has not run.
    struct Series {
        flowstore::FlowDimension dimension = flowstore::FlowDimension::Protocol;
        flowstore::TrafficSeries series;
    };
    std::optional<Series> series(std::uint64_t serial);

    struct Choices {
        std::vector<std::string> adapters;
        std::vector<int> protocols;
        std::vector<std::string> services;
    };
    // What the store holds for a filter form, the protocols of the query's period (of the whole
    // store when it is no period); opens the store at first use.
    Choices choices(const flowstore::FlowQuery& period);

  private:
    void openStore();

    std::mutex mutex_;
    std::string nativePath_;
    std::unique_ptr<flowstore::FlowStore> store_;
    std::optional<std::uint64_t> serial_;
    flowstore::FlowVolumes volumes_;
    std::array<bool, 4> taken_{};
    Series series_;
};

// How a request's traffic over time is split: by protocol; when the request names a protocol,
// which leaves one series, by source host instead. The busiest kSeriesKeys keys get a series
// each, the rest one together.
flowstore::FlowDimension seriesDimensionFor(const flowstore::FlowQuery& query);
inline constexpr std::size_t kSeriesKeys = 5;

// The pass of the store at `nativePath`, shared by every service of this process that names it.
std::shared_ptr<SharedVolumePass> sharedVolumePass(const std::string& nativePath);

}  // namespace containers
