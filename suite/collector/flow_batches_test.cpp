#include "suite/collector/flow_batches.h"

#include <gtest/gtest.h>

#include <vector>

namespace flowcollect {
namespace {

flowstore::FlowRecord flow(std::int64_t n) {
    flowstore::FlowRecord f;
    f.packets = n;
    return f;
}

std::vector<std::int64_t> packetsOf(const FlowBatches& batches) {
    std::vector<std::int64_t> got;
    batches.forEach([&](const flowstore::FlowRecord& f) { got.push_back(f.packets); });
    return got;
}

// Flows leave from the front in the order they came, across the batches they came in, and the
// vectors they leave are the room of the next batches.
TEST(FlowBatches, KeepsTheOrderAcrossBatchesAndReusesTheirRoom) {
    FlowBatches::Spares spares;
    FlowBatches held(spares);
    FlowBatches::Batch batch{flow(1), flow(2), flow(3)};
    held.add(batch);
    EXPECT_TRUE(batch.empty());
    batch = {flow(4), flow(5)};
    held.add(batch);
    held.add(flow(6));
    EXPECT_EQ(held.size(), 6u);
    EXPECT_EQ(packetsOf(held), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));

    held.dropFront(2);
    EXPECT_EQ(packetsOf(held), (std::vector<std::int64_t>{3, 4, 5, 6}));
    EXPECT_TRUE(spares.empty());
    std::vector<std::int64_t> first;
    held.forFirst(2, [&](const flowstore::FlowRecord& f) { first.push_back(f.packets); });
    EXPECT_EQ(first, (std::vector<std::int64_t>{3, 4}));
    held.dropFront(2);  // the first batch is gone: its vector is spare
    EXPECT_EQ(packetsOf(held), (std::vector<std::int64_t>{5, 6}));
    ASSERT_EQ(spares.size(), 1u);
    EXPECT_GE(spares[0].capacity(), 3u);

    FlowBatches queue(spares);
    batch = {flow(7)};
    queue.add(batch);
    EXPECT_TRUE(batch.empty());
    EXPECT_GE(batch.capacity(), 3u);  // the spare's room
    EXPECT_TRUE(spares.empty());
    held.append(queue);
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(packetsOf(held), (std::vector<std::int64_t>{5, 6, 7}));
    held.dropFront(10);
    EXPECT_TRUE(held.empty());
    EXPECT_EQ(packetsOf(held), std::vector<std::int64_t>{});
}

}  // namespace
}  // namespace flowcollect
