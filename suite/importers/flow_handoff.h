// Hands flows from a producer thread (a capture being read into flows) to the thread that
// stores them, in batches, with at most a few batches in flight so memory stays flat. Either
// side can stop the other: the producer by finishing or failing, the consumer by failing.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <vector>

#include "suite/flow/flow_record.h"

namespace flowstore {

class FlowHandoff {
  public:
    using Batch = std::vector<FlowRecord>;
    static constexpr std::size_t kBatchFlows = 2048;
    static constexpr std::size_t kBatchesInFlight = 4;

    // Thrown to the producer when the consumer has stopped taking flows.
    struct Stopped {};

    // Producer: adds a flow, passing on full batches; waits while enough are in flight.
    void add(const FlowRecord& flow) {
        filling_.push_back(flow);
        if (filling_.size() == kBatchFlows)
            pass();
    }

    // Producer: passes the last batch on and says no more come, with the failure if any.
    void finish(std::exception_ptr failure = nullptr) {
        std::lock_guard lock(mutex_);
        if (!filling_.empty())
            ready_.push_back(std::move(filling_));
        failure_ = failure;
        finished_ = true;
        changed_.notify_all();
    }

    // Consumer: the next batch into `batch`; false once the producer finished and all are
    // taken; rethrows the producer's failure then.
    bool take(Batch& batch) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !ready_.empty() || finished_; });
        if (ready_.empty()) {
            if (failure_)
                std::rethrow_exception(failure_);
            return false;
        }
        batch = std::move(ready_.front());
        ready_.pop_front();
        changed_.notify_all();
        return true;
    }

    // Consumer: takes no more; the producer's next pass throws Stopped.
    void stop() {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        ready_.clear();
        changed_.notify_all();
    }

  private:
    void pass() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return ready_.size() < kBatchesInFlight || stopped_; });
        if (stopped_)
            throw Stopped{};
        ready_.push_back(std::move(filling_));
        filling_ = Batch();
        filling_.reserve(kBatchFlows);
        changed_.notify_all();
    }

    Batch filling_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch> ready_;
    std::exception_ptr failure_;
    bool finished_ = false;
    bool stopped_ = false;
};

}  // namespace flowstore
