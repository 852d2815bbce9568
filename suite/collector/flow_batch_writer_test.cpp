#include "suite/collector/flow_batch_writer.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "suite/flowstore/flow_query.h"

namespace flowcollect {
namespace {

using namespace std::chrono_literals;
using flowstore::FlowRecord;

// The store boundary: writes fail while `failures` lasts (a locked or full store), or wait
// while `hung` (a server that stopped answering); what is committed is kept.
class FakeStore : public flowstore::FlowStore {
  public:
    flowstore::FlowVolumes aggregateAll(const flowstore::FlowQuery&) override { return {}; }
    flowstore::TrafficSeries series(const flowstore::FlowQuery&,
                                    const flowstore::SeriesSplit&) override {
        return {};
    }
    std::vector<std::string> adapters() override { return {}; }
    std::vector<int> protocols(const flowstore::FlowQuery&) override { return {}; }
    std::vector<std::string> services() override { return {}; }
    std::int64_t deleteBefore(std::int64_t, std::int64_t) override { return 0; }
    std::unique_ptr<flowstore::FlowWriter> writer() override {
        return std::make_unique<Writer>(*this);
    }

    // The `n`th add from now (1 the next) waits until release(): a transaction that takes long
    // to take its flows.
    void holdAdd(int n) {
        std::lock_guard lock(mutex_);
        holdAt_ = adds_ + n;
    }
    bool holding() {
        std::lock_guard lock(mutex_);
        return holding_;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            holdAt_ = -1;
        }
        changed_.notify_all();
    }
    void fail(int times) {
        std::lock_guard lock(mutex_);
        failures_ = times;
    }
    void hang(bool hung) {
        {
            std::lock_guard lock(mutex_);
            hung_ = hung;
        }
        changed_.notify_all();
    }
    // Lets every waiting store call go on when it leaves scope: declared after a writer, so
    // that a test that stops at a failed assertion ends instead of waiting for ever in the
    // writer's destructor.
    struct LetGo {
        FakeStore& store;
        ~LetGo() {
            store.hang(false);
            store.release();
        }
    };
    // Commits begun, taken or not.
    int commits() {
        std::lock_guard lock(mutex_);
        return commits_;
    }
    std::vector<FlowRecord> stored() {
        std::lock_guard lock(mutex_);
        return stored_;
    }

  private:
    class Writer : public flowstore::FlowWriter {
      public:
        explicit Writer(FakeStore& store) : store_(store) {}
        void add(const FlowRecord& r) override {
            std::unique_lock lock(store_.mutex_);
            if (++store_.adds_ == store_.holdAt_) {
                store_.holding_ = true;
                store_.changed_.wait(lock, [&] { return store_.holdAt_ < 0; });
                store_.holding_ = false;
            }
            added_.push_back(r);
        }
        void commit() override {
            std::unique_lock lock(store_.mutex_);
            ++store_.commits_;
            store_.changed_.wait(lock, [&] { return !store_.hung_; });
            if (store_.failures_ > 0) {
                --store_.failures_;
                throw flowstore::FlowStoreError("flows.db: database is locked");
            }
            store_.stored_.insert(store_.stored_.end(), added_.begin(), added_.end());
        }

      private:
        FakeStore& store_;
        std::vector<FlowRecord> added_;
    };

    std::mutex mutex_;
    std::condition_variable changed_;
    int failures_ = 0;
    bool hung_ = false;
    int adds_ = 0;
    int holdAt_ = -1;
    bool holding_ = false;
    int commits_ = 0;
    std::vector<FlowRecord> stored_;
};

FlowRecord flow(int i) {
    FlowRecord r;
    r.startTime = r.endTime = 1796040000 + i;
    r.adapter = "eth0";
    r.sourceAddress = 0x0a000001;
    r.destinationAddress = 0x0a000002;
    r.protocol = 17;
    r.destinationPort = 53;
    r.packets = 1;
    r.bytes = 100 + i;
    return r;
}

struct WriterTest : ::testing::Test {
    std::string journal = (std::filesystem::temp_directory_path() /
                           ("writer-test-" + std::to_string(::getpid()) + ".journal"))
                              .string();
    FakeStore store;
    flowstore::HostNames hosts;
    CollectionCounts counts;

    void TearDown() override {
        std::filesystem::remove(journal);
        std::filesystem::remove(journal + ".next");
    }

    BatchWriterOptions options(std::size_t heldFlows = 1000, bool withJournal = true) {
        return {.program = "test",
                .heldFlows = heldFlows,
                .journal = withJournal ? journal : "",
                .retryFirst = 5ms,
                .retryMost = 20ms,
                .stopWait = 300ms,
                .stopGrace = 300ms};
    }

    template <class Condition>
    bool eventually(Condition condition) {
        for (int i = 0; i < 500 && !condition(); ++i)
            std::this_thread::sleep_for(10ms);
        return condition();
    }

    void pushPastTheRoomWhileACommitWaits(FlowBatchWriter& writer, int before, int journaled);

    // Leaves the journal holding flows 0 to n-1, as a writer whose store failed does, and the
    // store working again.
    void journalFlowsOfAFailingStore(int n) {
        store.fail(1 << 30);
        {
            FlowBatchWriter writer(store, hosts, nullptr, counts, options());
            for (int i = 0; i < n; ++i)
                writer.push(flow(i));
            EXPECT_TRUE(writer.stop().allKept);
        }
        ASSERT_EQ(counts.journaled, n);
        store.fail(0);
    }
};

// A store locked for a while: the flows are held and stored once it lets go.
TEST_F(WriterTest, HoldsFlowsWhileTheStoreFailsAndStoresThemAfter) {
    store.fail(3);
    FlowBatchWriter writer(store, hosts, nullptr, counts, options());
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(writer.push(flow(i)));
    ASSERT_TRUE(eventually([&] { return counts.stored == 100; }));
    const auto outcome = writer.stop();
    EXPECT_TRUE(outcome.allKept);
    EXPECT_FALSE(outcome.abandoned);
    EXPECT_EQ(store.stored().size(), 100u);
    EXPECT_EQ(counts.storeFailures, 3);
    EXPECT_EQ(counts.journaled, 0);
    EXPECT_FALSE(std::filesystem::exists(journal));
}

// Out for longer than the memory allows: past half the room the held flows go to the
// journal, which is stored once the store takes flows again; past all of it flows are dropped
// and counted.
TEST_F(WriterTest, MovesHeldFlowsToTheJournalAndStoresThemOnceTheStoreIsBack) {
    store.fail(1 << 30);
    FlowBatchWriter writer(store, hosts, nullptr, counts, options(10));
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(writer.push(flow(i)));
    ASSERT_TRUE(eventually([&] { return counts.journaled == 8; }));
    store.fail(0);
    ASSERT_TRUE(writer.push(flow(8)));
    ASSERT_TRUE(eventually([&] { return counts.stored == 9; }));
    EXPECT_FALSE(std::filesystem::exists(journal));
    EXPECT_TRUE(writer.stop().allKept);
    EXPECT_EQ(store.stored().size(), 9u);

    FlowBatchWriter full(store, hosts, nullptr, counts, options(10, false));
    store.fail(1 << 30);
    int taken = 0;
    for (int i = 0; i < 30; ++i)
        taken += full.push(flow(i)) ? 1 : 0;
    EXPECT_EQ(taken, 10);
    EXPECT_EQ(counts.queueFull, 20);
    EXPECT_FALSE(full.stop().allKept);
    EXPECT_EQ(counts.notStored, 10);
}

// A store that works but takes flows more slowly than they come: past a quarter of the room
// what waits goes to the journal instead of filling the room, and once the backlog is gone
// the journal is stored too; nothing is dropped.
TEST_F(WriterTest, AbsorbsTheBacklogOfASlowStoreInTheJournal) {
    FlowBatchWriter writer(store, hosts, nullptr, counts, options(1000));
    const FakeStore::LetGo letGo{store};
    const int before = store.commits();
    store.hang(true);  // each commit takes as long as the test says
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(writer.push(flow(i)));
    ASSERT_TRUE(eventually([&] { return store.commits() > before; }));
    for (int i = 100; i < 500; ++i)
        ASSERT_TRUE(writer.push(flow(i)));
    store.hang(false);
    ASSERT_TRUE(eventually([&] { return counts.stored == 500; }));
    // What came while the first commit waited, but for less than a quarter of the room: a
    // watcher that woke while the flows still came leaves that much queued.
    EXPECT_GE(counts.journaled, 400 - 250);
    EXPECT_LT(counts.journaled, 500);
    EXPECT_EQ(counts.queueFull, 0);
    EXPECT_FALSE(std::filesystem::exists(journal));
    EXPECT_TRUE(writer.stop().allKept);
    std::vector<std::int64_t> bytes;
    for (const FlowRecord& r : store.stored())
        bytes.push_back(r.bytes);
    std::sort(bytes.begin(), bytes.end());
    std::vector<std::int64_t> expected;
    for (int i = 0; i < 500; ++i)
        expected.push_back(100 + i);
    EXPECT_EQ(bytes, expected);
}

std::vector<std::int64_t> sortedBytes(const std::vector<FlowRecord>& flows) {
    std::vector<std::int64_t> bytes;
    for (const FlowRecord& r : flows)
        bytes.push_back(r.bytes);
    std::sort(bytes.begin(), bytes.end());
    return bytes;
}

std::vector<std::int64_t> bytesOf(int from, int to) {
    std::vector<std::int64_t> bytes;
    for (int i = from; i < to; ++i)
        bytes.push_back(100 + i);
    return bytes;
}

// While the writer's one commit waits (flows 0 to 99 in it or in the journal, `journaled` of
// them there), pushes flows 100 to 1,599 in steps of 300, more than a room of 1,000 holds: at
// most a quarter of the room stays queued, since a watcher may wake while a step's flows still
// come. Then lets the commit go on: every flow is stored once, none dropped.
void WriterTest::pushPastTheRoomWhileACommitWaits(FlowBatchWriter& writer, int before,
                                                  int journaled) {
    for (int step = 1; step <= 5; ++step) {
        for (int i = 0; i < 300; ++i)
            ASSERT_TRUE(writer.push(flow(100 + (step - 1) * 300 + i)));
        ASSERT_TRUE(eventually([&] { return counts.journaled >= journaled + step * 300 - 250; }));
    }
    EXPECT_EQ(store.commits(), before + 1);
    EXPECT_EQ(counts.stored, 0);
    store.hang(false);
    ASSERT_TRUE(eventually([&] { return counts.stored == 1600; }));
    EXPECT_EQ(counts.queueFull, 0);
    EXPECT_TRUE(writer.stop().allKept);
    EXPECT_EQ(sortedBytes(store.stored()), bytesOf(0, 1600));
}

// A transaction that takes long to take its flows (a store slowed by a busy machine) does
// not leave the queue to fill: what waits past a quarter of the room goes to the journal
// before the transaction commits.
TEST_F(WriterTest, JournalsTheQueueWhileATransactionTakesItsFlows) {
    FlowBatchWriter writer(store, hosts, nullptr, counts, options(1000));
    const FakeStore::LetGo letGo{store};
    const int before = store.commits();
    store.holdAdd(20);
    for (int i = 0; i < 130; ++i)
        ASSERT_TRUE(writer.push(flow(i)));
    ASSERT_TRUE(eventually([&] { return store.holding(); }));
    for (int i = 130; i < 530; ++i)
        ASSERT_TRUE(writer.push(flow(i)));
    store.hang(true);  // and its commit waits too
    store.release();
    // The 400 flows that came while it was held, but for less than a quarter of the room that
    // a watcher waking while they still came leaves queued. The queue is journaled between the
    // transaction's flows: its commit may begin after.
    ASSERT_TRUE(eventually([&] { return counts.journaled >= 400 - 250; }));
    ASSERT_TRUE(eventually([&] { return store.commits() > before; }));
    EXPECT_EQ(store.commits(), before + 1);
    EXPECT_EQ(counts.stored, 0);
    store.hang(false);
    ASSERT_TRUE(eventually([&] { return counts.stored == 530; }));
    EXPECT_EQ(counts.queueFull, 0);
    EXPECT_TRUE(writer.stop().allKept);
    EXPECT_EQ(sortedBytes(store.stored()), bytesOf(0, 530));
}

// A commit that takes longer than the room lasts (a busy machine) does not leave the queue to
// fill either: while it waits, what comes past a quarter of the room goes to the journal.
TEST_F(WriterTest, JournalsTheQueueWhileATransactionCommits) {
    FlowBatchWriter writer(store, hosts, nullptr, counts, options(1000));
    const FakeStore::LetGo letGo{store};
    const int before = store.commits();
    store.hang(true);
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(writer.push(flow(i)));
    ASSERT_TRUE(eventually([&] { return store.commits() > before; }));
    ASSERT_NO_FATAL_FAILURE(pushPastTheRoomWhileACommitWaits(writer, before, 0));
}

// A replay of the journal whose commit takes longer than the room lasts does not leave the
// queue to fill: what comes meanwhile goes to a file of its own, never to the journal being
// stored, and is stored after it. Every flow is stored once, and no file is left.
TEST_F(WriterTest, JournalsWhatComesWhileAReplayOfTheJournalCommits) {
    ASSERT_NO_FATAL_FAILURE(journalFlowsOfAFailingStore(100));
    const int before = store.commits();
    store.hang(true);  // the replay at the start waits in its commit
    FlowBatchWriter writer(store, hosts, nullptr, counts, options(1000));
    const FakeStore::LetGo letGo{store};
    ASSERT_TRUE(eventually([&] { return store.commits() > before; }));
    ASSERT_NO_FATAL_FAILURE(pushPastTheRoomWhileACommitWaits(writer, before, 100));
    EXPECT_FALSE(std::filesystem::exists(journal));
    EXPECT_FALSE(std::filesystem::exists(journal + ".next"));
}

// A replay of the journal during which flows pile up past a quarter of the room is given up
// (nothing of it stored) and done again later: every flow is stored once.
TEST_F(WriterTest, GivesUpAReplayOfTheJournalWhenABacklogBuilds) {
    ASSERT_NO_FATAL_FAILURE(journalFlowsOfAFailingStore(100));
    store.holdAdd(10);  // inside the replay at the start
    FlowBatchWriter writer(store, hosts, nullptr, counts, options(1000));
    const FakeStore::LetGo letGo{store};
    ASSERT_TRUE(eventually([&] { return store.holding(); }));
    for (int i = 100; i < 400; ++i)
        ASSERT_TRUE(writer.push(flow(i)));
    store.release();
    ASSERT_TRUE(eventually([&] { return counts.stored == 400; }));
    EXPECT_EQ(counts.queueFull, 0);
    EXPECT_FALSE(std::filesystem::exists(journal));
    EXPECT_TRUE(writer.stop().allKept);
    EXPECT_EQ(sortedBytes(store.stored()), bytesOf(0, 400));
}

// A batch is taken as far as the room goes; the rest is counted, and the batch handed back
// empty for the next.
TEST_F(WriterTest, TakesABatchAsFarAsTheRoomGoes) {
    store.fail(1 << 30);
    FlowBatchWriter writer(store, hosts, nullptr, counts, options(10, false));
    std::vector<FlowRecord> batch;
    for (int i = 0; i < 6; ++i)
        batch.push_back(flow(i));
    EXPECT_TRUE(writer.push(batch));
    EXPECT_TRUE(batch.empty());
    for (int i = 6; i < 12; ++i)
        batch.push_back(flow(i));
    EXPECT_FALSE(writer.push(batch));
    EXPECT_TRUE(batch.empty());
    EXPECT_EQ(counts.queueFull, 2);
    store.fail(0);
    ASSERT_TRUE(eventually([&] { return counts.stored == 10; }));
    EXPECT_TRUE(writer.stop().allKept);
}

// At the end, what a failing store did not take goes to the journal; the next writer stores
// it before anything else and removes it.
TEST_F(WriterTest, JournalsWhatTheStoreDidNotTakeAtTheEndAndStoresItNextTime) {
    store.fail(1 << 30);
    {
        FlowBatchWriter writer(store, hosts, nullptr, counts, options());
        for (int i = 0; i < 5; ++i)
            writer.push(flow(i));
        const auto outcome = writer.stop();
        EXPECT_TRUE(outcome.allKept);
        EXPECT_FALSE(outcome.abandoned);
    }
    EXPECT_EQ(counts.journaled, 5);
    EXPECT_TRUE(store.stored().empty());
    store.fail(0);
    FlowBatchWriter next(store, hosts, nullptr, counts, options());
    ASSERT_TRUE(eventually([&] { return counts.stored == 5; }));
    EXPECT_TRUE(next.stop().allKept);
    EXPECT_FALSE(std::filesystem::exists(journal));
    std::vector<FlowRecord> expected;
    for (int i = 0; i < 5; ++i)
        expected.push_back(flow(i));
    EXPECT_EQ(store.stored(), expected);
}

// A store call that never returns does not hold up the end: the held flows are journaled and
// the writer's thread is left to the store.
TEST_F(WriterTest, LeavesAStoreThatDoesNotAnswerAndJournalsItsFlows) {
    FlowBatchWriter writer(store, hosts, nullptr, counts, options());
    store.hang(true);
    for (int i = 0; i < 7; ++i)
        writer.push(flow(i));
    std::this_thread::sleep_for(1500ms);  // the writer is inside the store with them
    writer.push(flow(7));
    const auto outcome = writer.stop();
    EXPECT_TRUE(outcome.abandoned);
    EXPECT_TRUE(outcome.allKept);
    EXPECT_EQ(counts.journaled, 8);
    std::int64_t lines = 0;
    FlowJournal(journal).replay([&](const FlowRecord&) { ++lines; });
    EXPECT_EQ(lines, 8);
    store.hang(false);  // lets the thread end, for the test's own end
}

}  // namespace
}  // namespace flowcollect
