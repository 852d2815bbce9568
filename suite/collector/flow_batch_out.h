// Where flows handed on by the collector's pairing go: a batch that goes to its sink whenever it
// holds a batch's worth, and on flush. Batches stay small, so that the vectors the writer gives
// back can be filled again without new memory.
#pragma once

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "suite/flow/flow_record.h"

namespace flowcollect {

class FlowBatchOut {
  public:
    // Takes a batch, leaving the vector empty (its room may be that of another batch).
    using Sink = std::function<void(std::vector<flowstore::FlowRecord>&)>;
    static constexpr std::size_t kBatch = 4096;

    explicit FlowBatchOut(Sink sink) : sink_(std::move(sink)) {}

    // A new flow at the end of the batch, to be filled in.
    flowstore::FlowRecord& add() {
        if (flows_.size() >= kBatch)
            flush();
        if (flows_.capacity() < kBatch)
            flows_.reserve(kBatch);  // a batch's room at once, not grown flow by flow
        return flows_.emplace_back();
    }

    // Gives what the batch holds to the sink.
    void flush() {
        if (!flows_.empty())
            sink_(flows_);
        flows_.clear();
    }

  private:
    Sink sink_;
    std::vector<flowstore::FlowRecord> flows_;
};

}  // namespace flowcollect
