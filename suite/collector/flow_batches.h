// Flows waiting in the collector's writer, kept as the batches they came in: a batch is taken
// and passed on whole (its vector moved, not its flows), flows leave from the front, and the
// vectors they leave keep their room for the batches to come, so that a steady rate neither
// copies flows nor touches new memory.
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "suite/flow/flow_record.h"

namespace flowcollect {

class FlowBatches {
  public:
    using Batch = std::vector<flowstore::FlowRecord>;
    // Emptied vectors kept for reuse, and the largest room one may keep (flows).
    static constexpr std::size_t kSpares = 64;
    static constexpr std::size_t kSpareRoom = 8192;
    using Spares = std::vector<Batch>;

    // Emptied vectors go to `spares`, which batches of the same owner share (it guards them
    // as it guards the batches); without one they are freed.
    FlowBatches() = default;
    explicit FlowBatches(Spares& spares) : spares_(&spares) {}

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // Takes the flows of `batch` at the end; `batch` is left empty, with the room of a spare
    // vector when there is one.
    void add(Batch& batch);
    // One flow at the end.
    void add(const flowstore::FlowRecord& flow);
    // Moves every batch of `other` to the end.
    void append(FlowBatches& other);
    // Removes the first `n` flows (at most size()).
    void dropFront(std::size_t n);
    void clear();

    template <class Visit>
    void forEach(Visit&& visit) {
        forFirst(size_, visit);
    }
    template <class Visit>
    void forEach(Visit&& visit) const {
        forFirst(size_, visit);
    }
    // The first `n` flows, in order.
    template <class Visit>
    void forFirst(std::size_t n, Visit&& visit) const {
        walk(*this, n, visit);
    }
    template <class Visit>
    void forFirst(std::size_t n, Visit&& visit) {
        walk(*this, n, visit);
    }

  private:
    // forFirst's walk, for const and mutable batches alike.
    template <class Self, class Visit>
    static void walk(Self& self, std::size_t n, Visit& visit) {
        std::size_t skip = self.front_;
        for (auto& b : self.batches_) {
            for (std::size_t i = skip; i < b.size() && n > 0; ++i, --n)
                visit(b[i]);
            skip = 0;
            if (n == 0)
                return;
        }
    }
    void recycle(Batch& batch);

    std::deque<Batch> batches_;
    std::size_t front_ = 0;  // flows of the first batch already dropped
    std::size_t size_ = 0;
    Spares* spares_ = nullptr;
};

}  // namespace flowcollect
