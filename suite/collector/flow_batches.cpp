/*
 * Implements the FlowBatches operations. Whole batches are moved into the deque, and single flows
 * fill the last batch up to kSpareRoom. Dropping advances front_ inside the first batch until it
 * is used up, and then its vector is offered to the shared spares pool. Add hands out spare
 * vectors, so the same allocations cycle between the incoming batches and the queue.
 */
#include "suite/collector/flow_batches.h"

#include <algorithm>
#include <utility>

namespace flowcollect {

// An empty batch is ignored and keeps whatever room it already had.
void FlowBatches::add(Batch& batch) {
    if (batch.empty())
        return;
    size_ += batch.size();
    batches_.push_back(std::move(batch));
    // The batch then gets a spare's room when one is available; otherwise it stays empty with no
    // room.
    batch.clear();  // a moved-from vector is valid but unspecified
    if (spares_ && !spares_->empty()) {
        batch.swap(spares_->back());
        spares_->pop_back();
    }
}

void FlowBatches::add(const flowstore::FlowRecord& flow) {
    // A new batch is started once the last reaches kSpareRoom flows, which keeps batches built
    // flow by flow within the size recycle accepts.
    if (batches_.empty() || batches_.back().size() >= kSpareRoom) {
        batches_.emplace_back();
        if (spares_ && !spares_->empty()) {
            batches_.back().swap(spares_->back());
            spares_->pop_back();
        }
    }
    batches_.back().push_back(flow);
    ++size_;
}

void FlowBatches::append(FlowBatches& other) {
    if (other.empty())
        return;
    // front_ only applies to the owner's first batch, so the flows of `other` that were already
    // dropped are erased before its batches are moved behind ours.
    if (other.front_ > 0) {
        Batch& first = other.batches_.front();
        first.erase(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(other.front_));
        other.front_ = 0;
    }
    for (Batch& b : other.batches_)
        batches_.push_back(std::move(b));
    size_ += other.size_;
    other.batches_.clear();
    other.size_ = 0;
}

// Example: batches {1,2,3} and {4,5,6}. dropFront(2) sets front_ to 2. A second dropFront(2) finds
// 1 flow left, recycles the first vector and sets front_ to 1, leaving {5,6}.
void FlowBatches::dropFront(std::size_t n) {
    n = std::min(n, size_);
    size_ -= n;
    while (n > 0) {
        Batch& first = batches_.front();
        const std::size_t left = first.size() - front_;
        if (n < left) {
            front_ += n;
            return;
        }
        n -= left;
        recycle(first);
        batches_.pop_front();
        front_ = 0;
    }
}

void FlowBatches::clear() {
    for (Batch& b : batches_)
        recycle(b);
    batches_.clear();
    front_ = 0;
    size_ = 0;
}

// Vectors above kSpareRoom, or beyond kSpares kept, are freed with their batch instead.
void FlowBatches::recycle(Batch& batch) {
    if (!spares_ || spares_->size() >= kSpares || batch.capacity() > kSpareRoom)
        return;  // freed with its batch
    batch.clear();
    spares_->push_back(std::move(batch));
}

}  // namespace flowcollect
