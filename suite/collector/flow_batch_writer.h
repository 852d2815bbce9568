// Hands flows from a collecting thread to the store: a bounded queue, and a thread that
// commits what the queue holds as one transaction at least once a second, so reports see
// whole batches and collection never waits for the disk; a deep queue is committed at once, in
// larger transactions. Names unnamed hosts on the way, and applies the retention.
//
// A store that cannot take a batch (locked, full, a server that fails or times out) loses
// nothing that can be kept: the writer holds the flows and tries again with growing pauses;
// past half the room for held flows it moves them to the journal (flow_journal.h), past all
// of it new flows are dropped and counted. A store that works but takes flows more slowly than
// they come is helped the same way: past a quarter of the room what waits goes to the journal
// (also while a transaction is open or commits), and so does what comes after while the flows come
// faster than the store takes them; the journal is stored once the backlog is gone, a replay
// begun too early given up before the room fills, and what comes while its commit runs kept in
// a second file, never appended to the one being stored. At the end it waits a while for the store,
// then journals what it still holds.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "suite/collector/collection_counts.h"
#include "suite/collector/flow_batches.h"
#include "suite/collector/flow_journal.h"
#include "suite/flow/host_names.h"
#include "suite/flowstore/flow_store.h"

namespace flowcollect {

class HostResolver;

struct BatchWriterOptions {
    std::string program = "flowcollect";  // for the log
    std::size_t heldFlows = 200000;       // flows waiting at most; more are dropped and counted
    std::int64_t keepDays = 0;            // 0 keeps every flow
    bool localTime = true;                // the store's clock, for the retention
    std::string journal;                  // where flows go that the store cannot take; "": nowhere
    std::chrono::milliseconds retryFirst{500};  // the pauses between tries grow to retryMost
    std::chrono::milliseconds retryMost{5000};
    std::chrono::milliseconds stopWait{10000};  // how long the end waits for the store
    // And then for a store call to return: longer than a store blocks by itself (SQLite waits
    // 5 s for a lock), so that only a store that does not answer at all is left.
    std::chrono::milliseconds stopGrace{10000};
};

class FlowBatchWriter {
  public:
    FlowBatchWriter(flowstore::FlowStore& store, const flowstore::HostNames& hosts,
                    HostResolver* resolver, CollectionCounts& counts, BatchWriterOptions options);
    ~FlowBatchWriter();
    FlowBatchWriter(const FlowBatchWriter&) = delete;
    FlowBatchWriter& operator=(const FlowBatchWriter&) = delete;

    // Opens the store named `name` for writing, at start-up; throws with the reason when this
    // process cannot write it now. The file system must let it write the store's files (a
    // read-only SQLite file opens and begins transactions without a word); then an empty
    // transaction must commit.
    static std::unique_ptr<flowstore::FlowStore> openWritable(const std::string& name);

    // False (and counted) when the held flows fill their room.
    bool push(const flowstore::FlowRecord& flow);
    // The same for a batch, under one lock; takes the flows that fit (emptying `flows`) and
    // counts the others. The batch is taken whole, its vector and not its flows moved:
    // `flows` then holds the room of a stored batch, when one is spare.
    bool push(std::vector<flowstore::FlowRecord>& flows);

    struct Outcome {
        bool allKept = true;     // every flow was stored or journaled
        bool abandoned = false;  // the store never returned: see stop()
    };
    // Stores what is held, waiting for a failing store at most `stopWait`; what it cannot
    // store goes to the journal. When a store call does not return within `stopGrace` after
    // that or after the store last took a chunk (a server that stopped answering), the held
    // flows are journaled from this thread and the writer's thread is left inside the store:
    // the program must then end without destroying what it uses (std::_Exit).
    Outcome stop();

  private:
    using Clock = std::chrono::steady_clock;
    void run();
    std::size_t takeQueue();
    std::size_t backlog();
    bool stopping();
    void nameHosts(FlowBatches& flows);
    void absorbBacklog();
    void absorbQueue(bool& journalWorks);
    void commitAbsorbing(flowstore::FlowWriter& writer, bool& journalWorks);
    void absorbWhileCommitting(bool& journalWorks);
    void endCommit(std::thread& watcher);
    bool commitWatchDue() const;
    bool tryStore(bool withJournal);
    bool journalFits();
    double arrivalRate();
    bool journalingBurst() const;
    void storeHeld();
    bool replayJournal();
    void takeArrivedDuringReplay();
    bool spill(const FlowBatches& flows);
    bool spillHeld();
    void finishStop();
    void expireOld();
    void say(const std::string& line);

    flowstore::FlowStore& store_;
    const flowstore::HostNames& hosts_;
    HostResolver* resolver_;
    CollectionCounts& counts_;
    BatchWriterOptions options_;
    std::optional<FlowJournal> journal_;
    // Where flows go that come while a replay of the journal commits: the journal itself is
    // removed once its flows are stored, so what comes meanwhile must not be appended to it.
    // Taken into the journal when the commit ends (and at the start, after a crash in it).
    std::optional<FlowJournal> arrivedDuringReplay_;
    std::atomic<bool> replayCommitting_ = false;  // spills go to arrivedDuringReplay_
    std::size_t chunk_;                           // flows stored per transaction at most
    std::size_t look_;  // flows added to a transaction between looks at the backlog

    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    std::condition_variable commitWake_;  // for the watcher of a commit (commitAbsorbing)
    bool committing_ = false;             // a chunk's commit is under way
    FlowBatches::Spares spares_;          // room of stored batches, for the next (under mutex_)
    FlowBatches queue_{spares_};          // from push, not taken yet
    FlowBatches held_{spares_};           // taken, not stored yet (changed under mutex_)
    std::size_t naming_ = 0;              // taken from the queue, not held yet
    bool stopping_ = false;
    bool done_ = false;
    bool abandoned_ = false;          // stop() gave up on the writer's thread and took its flows
    bool spilling_ = false;           // the writer's thread is writing held_ to the journal
    Clock::time_point lastProgress_;  // when the store last took a chunk
    Outcome outcome_;

    // The writer thread's own state.
    FlowBatches incoming_{spares_};  // taken from the queue, being named
    bool failing_ = false;
    bool journalHolds_ = false;
    std::size_t journalFlows_ = 0;   // written to the journal by this writer, not stored yet
    double storeRate_ = 0;           // flows a second the store took in its last transaction
    Clock::time_point lastStored_;   // when the store last took a chunk
    double journalRate_ = 0;         // and in its last replay of the journal
    double arrivals_ = 0;            // flows a second that came since the last turn
    Clock::time_point replayAfter_;  // a replay given up for a backlog waits until then
    std::size_t takenSince_ = 0;     // flows taken from the queue since then
    Clock::time_point lastTake_ = Clock::now();
    std::chrono::milliseconds retryDelay_;
    Clock::time_point retryAt_;
    Clock::time_point lastComplaint_;
    std::thread thread_;
};

}  // namespace flowcollect
