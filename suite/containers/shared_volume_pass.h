// One pass over the flow store per report request. The four volume services of a report read
// the same store with the same filters; the first of them that a request prepares runs the pass
// that computes all four dimensions, and the others take their rows from it. The pass is shared
// by every service that names the same store, and lives while one of them holds it.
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

  private:
    std::mutex mutex_;
    std::string nativePath_;
    std::unique_ptr<flowstore::FlowStore> store_;
    std::optional<std::uint64_t> serial_;
    flowstore::FlowVolumes volumes_;
    std::array<bool, 4> taken_{};
};

// The pass of the store at `nativePath`, shared by every service of this process that names it.
std::shared_ptr<SharedVolumePass> sharedVolumePass(const std::string& nativePath);

}  // namespace containers
