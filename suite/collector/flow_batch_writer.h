// Hands flows from a collecting thread to the store: a bounded queue, and a
// thread that commits what the queue holds as one transaction at least once a
// second, so reports see whole batches and collection never waits for the
// disk. Names unnamed hosts on the way, and applies the retention.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "suite/collector/collection_counts.h"
#include "suite/flow/host_names.h"
#include "suite/flowstore/flow_store.h"

namespace flowcollect {

class HostResolver;

struct BatchWriterOptions {
    std::size_t queueCapacity = 200000;  // flows waiting at most; more are dropped and counted
    std::int64_t keepDays = 0;           // 0 keeps every flow
    bool localTime = true;               // the store's clock, for the retention
};

class FlowBatchWriter {
  public:
    FlowBatchWriter(flowstore::FlowStore& store, const flowstore::HostNames& hosts,
                    HostResolver* resolver, CollectionCounts& counts, BatchWriterOptions options);
    ~FlowBatchWriter();

    // False (and counted) when the queue is full.
    bool push(const flowstore::FlowRecord& flow);

    // Commits what is queued and stops the thread. Throws what the last commit threw.
    void stop();

  private:
    void run();
    void commit(std::deque<flowstore::FlowRecord>& batch);
    void expireOld();

    flowstore::FlowStore& store_;
    const flowstore::HostNames& hosts_;
    HostResolver* resolver_;
    CollectionCounts& counts_;
    BatchWriterOptions options_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<flowstore::FlowRecord> queue_;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

}  // namespace flowcollect
