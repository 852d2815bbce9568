#include "suite/collector/flow_batch_writer.h"

#include <chrono>
#include <ctime>
#include <iostream>

#include "suite/collector/host_resolver.h"
#include "suite/flow/stamp.h"

namespace flowcollect {
namespace {

constexpr auto kBatchInterval = std::chrono::seconds(1);
constexpr auto kRetentionInterval = std::chrono::seconds(60);
// Rows per retention step: each step is a short transaction of its own.
constexpr std::int64_t kRetentionStep = 5000;

}  // namespace

FlowBatchWriter::FlowBatchWriter(flowstore::FlowStore& store, const flowstore::HostNames& hosts,
                                 HostResolver* resolver, CollectionCounts& counts,
                                 BatchWriterOptions options)
    : store_(store),
      hosts_(hosts),
      resolver_(resolver),
      counts_(counts),
      options_(options),
      thread_([this] { run(); }) {}

FlowBatchWriter::~FlowBatchWriter() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
}

bool FlowBatchWriter::push(const flowstore::FlowRecord& flow) {
    {
        std::lock_guard lock(mutex_);
        if (queue_.size() >= options_.queueCapacity) {
            ++counts_.queueFull;
            return false;
        }
        queue_.push_back(flow);
    }
    return true;
}

void FlowBatchWriter::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
    if (failure_)
        std::rethrow_exception(failure_);
}

void FlowBatchWriter::run() {
    auto nextRetention = std::chrono::steady_clock::now();
    for (;;) {
        std::deque<flowstore::FlowRecord> batch;
        bool last;
        {
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, kBatchInterval, [this] { return stopping_; });
            batch.swap(queue_);
            last = stopping_;
        }
        try {
            if (!batch.empty())
                commit(batch);
            if (options_.keepDays > 0 && std::chrono::steady_clock::now() >= nextRetention) {
                expireOld();
                nextRetention = std::chrono::steady_clock::now() + kRetentionInterval;
            }
        } catch (const std::exception& e) {
            // The store failed: report it once, keep counting what cannot be stored.
            std::cerr << "flowcollect: cannot store flows: " << e.what() << "\n";
            failure_ = std::current_exception();
            counts_.queueFull += static_cast<std::int64_t>(batch.size());
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
        }
        if (last)
            return;
    }
}

void FlowBatchWriter::commit(std::deque<flowstore::FlowRecord>& batch) {
    auto writer = store_.writer();
    for (flowstore::FlowRecord& flow : batch) {
        hosts_.nameHosts(flow);
        if (resolver_)
            resolver_->nameHosts(flow);
        writer->add(flow);
    }
    writer->commit();
    counts_.stored += static_cast<std::int64_t>(batch.size());
}

void FlowBatchWriter::expireOld() {
    const std::int64_t wall = flowstore::wallClockOf(std::time(nullptr), options_.localTime);
    const std::int64_t before = wall - options_.keepDays * 86400;
    // Small steps, so that a report or the next batch never waits long.
    for (;;) {
        const std::int64_t deleted = store_.deleteBefore(before, kRetentionStep);
        counts_.expired += deleted;
        if (deleted < kRetentionStep)
            break;
        std::lock_guard lock(mutex_);
        if (stopping_)
            break;
    }
}

}  // namespace flowcollect
