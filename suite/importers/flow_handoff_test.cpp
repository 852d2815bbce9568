/*
 * Runs FlowHandoff between a producer thread and the test thread, with startTime as a sequence
 * number to check order.
 */
#include "suite/importers/flow_handoff.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace flowstore {
namespace {

FlowRecord flow(std::int64_t n) {
    FlowRecord r;
    r.startTime = n;
    return r;
}

// The producer's flows come through in order, its failure after them; a consumer that stops
// taking flows stops the producer.
TEST(FlowHandoff, PassesFlowsInOrderAndStopsEitherSide) {
    // 20000 flows make nine full batches of 2048 and one of 1568, more than kBatchesInFlight, so
    // the producer must wait on the consumer.
    constexpr std::int64_t kFlows = 20000;
    // The empty string runs without a failure; the other passes one to finish.
    for (const char* failure : {"", "capture broken"}) {
        FlowHandoff handoff;
        std::thread producer([&] {
            for (std::int64_t n = 0; n < kFlows; ++n)
                handoff.add(flow(n));
            handoff.finish(*failure ? std::make_exception_ptr(std::runtime_error(failure))
                                    : nullptr);
        });
        std::int64_t next = 0;
        FlowHandoff::Batch batch;
        try {
            while (handoff.take(batch))
                for (const FlowRecord& r : batch)
                    ASSERT_EQ(r.startTime, next++);
            EXPECT_EQ(*failure, '\0');
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), failure);
        }
        producer.join();
        EXPECT_EQ(next, kFlows) << failure;
    }

    FlowHandoff handoff;
    bool stopped = false;
    std::thread producer([&] {
        try {
            for (std::int64_t n = 0; n < kFlows; ++n)
                handoff.add(flow(n));
        } catch (const FlowHandoff::Stopped&) {
            stopped = true;
        }
        handoff.finish();
    });
    FlowHandoff::Batch batch;
    // With one batch taken, the producer blocks on its sixth pass while four are ready. stop
    // clears them and wakes it, so that pass throws Stopped.
    ASSERT_TRUE(handoff.take(batch));
    handoff.stop();
    producer.join();
    EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace flowstore
