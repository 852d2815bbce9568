#include "suite/collector/flow_batch_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <stdexcept>

#include "suite/collector/host_resolver.h"
#include "suite/flow/stamp.h"
#include "suite/flowstore/store_write_check.h"

namespace flowcollect {
namespace {

constexpr auto kBatchInterval = std::chrono::seconds(1);
constexpr auto kRetentionInterval = std::chrono::seconds(60);
// While the store cannot be written, the log says so again this often.
constexpr auto kComplaintInterval = std::chrono::seconds(60);
// Held flows stored per transaction at most; with less room for held flows, an eighth of it,
// so that a slow store is looked at again before its backlog fills the room.
constexpr std::size_t kChunk = 65536;
// While a transaction takes its flows, the backlog is looked at this many times a chunk: a
// store slowed by a busy machine may take seconds for one, longer than the room lasts at a
// high rate.
constexpr std::size_t kBacklogLooks = 16;
// A burst goes to the journal for this long at most before a chunk is stored again: the
// store's rate is measured anew, so that a rate it keeps up with does not stay in the journal.
constexpr auto kBurstMost = std::chrono::seconds(5);
// A replay of the journal given up for a backlog is not tried again sooner.
constexpr auto kReplayPause = std::chrono::seconds(2);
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
      options_(std::move(options)),
      chunk_(std::clamp<std::size_t>(options_.heldFlows / 8, 1, kChunk)),
      look_(std::max<std::size_t>(1, chunk_ / kBacklogLooks)),
      retryDelay_(options_.retryFirst) {
    if (!options_.journal.empty()) {
        journal_.emplace(options_.journal);
        arrivedDuringReplay_.emplace(options_.journal + ".next");
        takeArrivedDuringReplay();
        journalHolds_ = journal_->holdsFlows();
    }
    thread_ = std::thread([this] { run(); });
}

FlowBatchWriter::~FlowBatchWriter() {
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

std::unique_ptr<flowstore::FlowStore> FlowBatchWriter::openWritable(const std::string& name) {
    if (const auto problem = flowstore::storeWriteProblem(name))
        throw std::runtime_error(*problem);
    auto store = flowstore::openFlowStore(name, flowstore::OpenMode::ReadWrite);
    try {
        store->writer()->commit();
    } catch (const std::exception& e) {
        throw std::runtime_error("cannot write the flow store " + name + ": " + e.what());
    }
    return store;
}

bool FlowBatchWriter::push(const flowstore::FlowRecord& flow) {
    std::lock_guard lock(mutex_);
    if (queue_.size() + naming_ + held_.size() >= options_.heldFlows) {
        ++counts_.queueFull;
        return false;
    }
    queue_.add(flow);
    if (queue_.size() == chunk_)
        wake_.notify_one();  // a transaction's worth: no need to wait for the second
    if (committing_)
        commitWake_.notify_one();
    return true;
}

bool FlowBatchWriter::push(std::vector<flowstore::FlowRecord>& flows) {
    const std::size_t offered = flows.size();
    std::size_t taken = 0;
    {
        std::lock_guard lock(mutex_);
        const std::size_t used = queue_.size() + naming_ + held_.size();
        taken = std::min(offered, options_.heldFlows - std::min(used, options_.heldFlows));
        const bool wasShort = queue_.size() < chunk_;
        flows.resize(taken);
        queue_.add(flows);
        counts_.queueFull += static_cast<std::int64_t>(offered - taken);
        if (wasShort && queue_.size() >= chunk_)
            wake_.notify_one();
        if (committing_)
            commitWake_.notify_one();
    }
    flows.clear();
    return taken == offered;
}

std::size_t FlowBatchWriter::backlog() {
    std::lock_guard lock(mutex_);
    return queue_.size() + naming_ + held_.size();
}

void FlowBatchWriter::say(const std::string& line) {
    std::cerr << options_.program << ": " << line << "\n";
}

void FlowBatchWriter::run() {
    auto nextRetention = Clock::now();
    for (;;) {
        bool stopping;
        {
            std::unique_lock lock(mutex_);
            const auto until = failing_ ? retryAt_ : Clock::now() + kBatchInterval;
            wake_.wait_until(lock, until, [this] {
                return stopping_ || (!failing_ && queue_.size() >= chunk_);
            });
            stopping = stopping_;
        }
        takeQueue();
        const auto now = Clock::now();
        const double waited = std::chrono::duration<double>(now - lastTake_).count();
        arrivals_ = static_cast<double>(takenSince_) / std::max(0.001, waited);
        takenSince_ = 0;
        lastTake_ = now;
        if (stopping) {
            finishStop();
            return;
        }
        if (failing_ && Clock::now() < retryAt_)
            continue;
        absorbBacklog();
        if (journalingBurst() && spillHeld())
            continue;
        const bool stored = tryStore(true);
        if (stored && options_.keepDays > 0 && Clock::now() >= nextRetention) {
            expireOld();
            nextRetention = Clock::now() + kRetentionInterval;
        }
    }
}

// Moves the queue into the held flows, naming hosts on the way (outside the lock, so that
// collection does not wait for it); returns how many.
std::size_t FlowBatchWriter::takeQueue() {
    FlowBatches& incoming = incoming_;
    {
        std::lock_guard lock(mutex_);
        std::swap(incoming, queue_);
        naming_ = incoming.size();
    }
    nameHosts(incoming);
    std::lock_guard lock(mutex_);
    naming_ = 0;
    const std::size_t taken = incoming.size();
    takenSince_ += taken;
    held_.append(incoming);
    return taken;
}

void FlowBatchWriter::nameHosts(FlowBatches& flows) {
    flows.forEach([&](flowstore::FlowRecord& flow) {
        hosts_.nameHosts(flow);
        if (resolver_)
            resolver_->nameHosts(flow);
    });
}

// A store that takes flows more slowly than they come (a burst, a rate it cannot keep up
// with for long) loses none while the journal can take them: past a quarter of the room
// everything waiting goes to the journal, to be stored when the backlog is gone. A quarter
// leaves room for what comes while a transaction commits and while the journal is written.
void FlowBatchWriter::absorbBacklog() {
    if (!journal_ || backlog() <= options_.heldFlows / 4)
        return;
    takeQueue();
    spillHeld();
}

// The same while a transaction is open: the held flows are the store's now, so only what
// waits in the queue goes to the journal. Should the journal fail, the flows go back to the
// queue and this transaction tries no more.
void FlowBatchWriter::absorbQueue(bool& journalWorks) {
    if (!journal_ || !journalWorks || backlog() <= options_.heldFlows / 4)
        return;
    FlowBatches& incoming = incoming_;
    {
        std::lock_guard lock(mutex_);
        if (abandoned_)
            return;
        std::swap(incoming, queue_);
        naming_ = incoming.size();
        spilling_ = true;
    }
    nameHosts(incoming);
    journalWorks = spill(incoming);
    std::lock_guard lock(mutex_);
    spilling_ = false;
    naming_ = 0;
    takenSince_ += incoming.size();
    if (journalWorks)
        incoming.clear();
    else
        queue_.append(incoming);
    finished_.notify_all();
}

// A commit may take longer than the room lasts at a high rate (seconds on a busy machine), and
// it does not return between flows as adding them does: while it runs, a thread of its own
// moves what waits past a quarter of the room to the journal.
void FlowBatchWriter::commitAbsorbing(flowstore::FlowWriter& writer, bool& journalWorks) {
    if (!journal_ || !journalWorks) {
        writer.commit();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        committing_ = true;
    }
    std::thread watcher([this, &journalWorks] { absorbWhileCommitting(journalWorks); });
    try {
        writer.commit();
    } catch (...) {
        endCommit(watcher);
        throw;
    }
    endCommit(watcher);
}

void FlowBatchWriter::endCommit(std::thread& watcher) {
    {
        std::lock_guard lock(mutex_);
        committing_ = false;
    }
    commitWake_.notify_all();
    watcher.join();
}

// Past a quarter of the room, with at least a look's worth of flows waiting, so that each
// write of the journal (and its sync) takes many.
bool FlowBatchWriter::commitWatchDue() const {
    return queue_.size() >= look_ &&
           queue_.size() + naming_ + held_.size() > options_.heldFlows / 4;
}

// The watcher's thread: the writer's own thread waits in the commit and touches none of what
// absorbQueue uses until the watcher is joined.
void FlowBatchWriter::absorbWhileCommitting(bool& journalWorks) {
    std::unique_lock lock(mutex_);
    for (;;) {
        commitWake_.wait(lock, [this] { return !committing_ || abandoned_ || commitWatchDue(); });
        if (!committing_ || abandoned_)
            return;
        lock.unlock();
        absorbQueue(journalWorks);
        lock.lock();
        if (!journalWorks)
            return;
    }
}

// Once a burst has gone to the journal, what comes while flows still come faster than the
// store takes them goes there too, and the store waits for the burst to end (but for a chunk
// every few seconds, which measures its rate anew): writing the journal costs about a tenth
// of storing, which leaves the machine to receiving, and the store takes the journal, in one
// transaction, once the burst is over.
bool FlowBatchWriter::journalingBurst() const {
    return journal_ && journalHolds_ && journalFlows_ > 0 && !failing_ && storeRate_ > 0 &&
           arrivals_ > storeRate_ && Clock::now() - lastStored_ < kBurstMost;
}

// One try: the held flows, then (with `withJournal`, once the backlog is gone) what the
// journal holds. True when the store took everything tried.
bool FlowBatchWriter::tryStore(bool withJournal) {
    try {
        storeHeld();
        // The journal is stored in one transaction: only once nothing waits and what comes
        // meanwhile fits the room.
        if (withJournal && journalHolds_ && backlog() < chunk_ && journalFits() &&
            Clock::now() >= replayAfter_) {
            journalHolds_ = !replayJournal() || journal_->holdsFlows();
        }
        if (failing_)
            say("the store takes flows again");
        failing_ = false;
        retryDelay_ = options_.retryFirst;
        return true;
    } catch (const std::exception& e) {
        ++counts_.storeFailures;
        const auto now = Clock::now();
        if (!failing_ || now - lastComplaint_ >= kComplaintInterval) {
            say(std::string("cannot store flows: ") + e.what() + "; holding " +
                std::to_string(held_.size()) + " and trying again");
            lastComplaint_ = now;
        }
        failing_ = true;
        retryAt_ = now + retryDelay_;
        retryDelay_ = std::min(retryDelay_ * 2, options_.retryMost);
        if (journal_ && held_.size() > options_.heldFlows / 2)
            spillHeld();
        return false;
    }
}

// The held flows, a transaction per chunk, so that a backlog after an outage shows its
// progress and a failure sends back only the chunk it broke.
void FlowBatchWriter::storeHeld() {
    while (!held_.empty()) {
        const std::size_t n = std::min(held_.size(), chunk_);
        const auto began = Clock::now();
        auto writer = store_.writer();
        std::size_t added = 0;
        bool journalWorks = true;
        held_.forFirst(n, [&](const flowstore::FlowRecord& flow) {
            writer->add(flow);
            if (++added % look_ == 0)
                absorbQueue(journalWorks);
        });
        commitAbsorbing(*writer, journalWorks);
        const double took = std::chrono::duration<double>(Clock::now() - began).count();
        if (n >= chunk_ / 8 || storeRate_ <= 0)  // small transactions say more of commits
            storeRate_ = static_cast<double>(n) / std::max(took, 1e-6);
        lastStored_ = Clock::now();
        counts_.stored += static_cast<std::int64_t>(n);
        {
            std::lock_guard lock(mutex_);
            held_.dropFront(n);
            lastProgress_ = Clock::now();
        }
        if (!stopping())
            absorbBacklog();
    }
}

bool FlowBatchWriter::stopping() {
    std::lock_guard lock(mutex_);
    return stopping_;
}

// Whether the flows that come while the journal is stored, at the rate they come now and the
// rate the journal was stored at last, fit a quarter of the room. Reading the journal back
// costs more than storing held flows: before the first replay, half the store's rate is
// assumed, so that a replay begun during a burst does not leave the room to fill.
bool FlowBatchWriter::journalFits() {
    if (storeRate_ <= 0)
        return true;  // nothing known yet: a journal of an earlier run, stored at the start
    const double rate = journalRate_ > 0 ? std::min(journalRate_, storeRate_) : storeRate_ / 2;
    const double seconds = static_cast<double>(journalFlows_) / rate;
    return arrivalRate() * seconds < static_cast<double>(options_.heldFlows / 4);
}

// Flows a second that came at the last turn, or since this one began if more: those that went
// to the journal while a chunk was stored count too, else a queue just emptied into the journal
// would look like a burst that ended, and a replay begun in it be given up.
double FlowBatchWriter::arrivalRate() {
    const double since = std::chrono::duration<double>(Clock::now() - lastTake_).count();
    if (since < 0.05)
        return arrivals_;
    const double recent = static_cast<double>(takenSince_ + backlog()) / since;
    return std::max(arrivals_, recent);
}

// Stores the journal in one transaction; false when flows came faster than expected and the
// transaction was given up, before the room filled, to be tried again later.
bool FlowBatchWriter::replayJournal() {
    const auto began = Clock::now();
    auto writer = store_.writer();
    struct Postponed {};
    std::int64_t added = 0;
    FlowJournal::Replayed replayed;
    try {
        replayed = journal_->replay([&](const flowstore::FlowRecord& flow) {
            writer->add(flow);
            if (++added % static_cast<std::int64_t>(look_) == 0 &&
                backlog() > options_.heldFlows / 4)
                throw Postponed{};
        });
    } catch (const Postponed&) {
        replayAfter_ = Clock::now() + kReplayPause;
        journalRate_ = static_cast<double>(added) /
                       std::max(std::chrono::duration<double>(Clock::now() - began).count(), 1e-6);
        return false;  // the writer rolls back
    }
    // The commit of a long journal may take seconds: what comes meanwhile past a quarter of
    // the room goes to a file of its own, which becomes the journal once this one is stored.
    const std::size_t inJournal = journalFlows_;
    bool journalWorks = true;
    replayCommitting_ = true;
    try {
        commitAbsorbing(*writer, journalWorks);
    } catch (...) {
        replayCommitting_ = false;
        takeArrivedDuringReplay();
        throw;
    }
    replayCommitting_ = false;
    journal_->remove();
    takeArrivedDuringReplay();
    const double took = std::chrono::duration<double>(Clock::now() - began).count();
    if (replayed.flows >= static_cast<std::int64_t>(chunk_ / 8))
        journalRate_ = static_cast<double>(replayed.flows) / std::max(took, 1e-6);
    journalFlows_ -= inJournal;
    counts_.stored += replayed.flows;
    say(std::to_string(replayed.flows) + " flows of the journal " + journal_->path() + " stored" +
        (replayed.damagedLines > 0
             ? "; " + std::to_string(replayed.damagedLines) + " damaged lines skipped"
             : ""));
    return true;
}

// The flows that came while a replay of the journal committed become the journal: the file
// renamed when the journal is gone (stored), else appended to it. Should that fail, they stay
// in their file, to be taken after the next replay or at the next start.
void FlowBatchWriter::takeArrivedDuringReplay() {
    try {
        if (!arrivedDuringReplay_->holdsFlows()) {
            arrivedDuringReplay_->remove();
            return;
        }
        if (!journal_->holdsFlows()) {
            if (::rename(arrivedDuringReplay_->path().c_str(), journal_->path().c_str()) != 0)
                throw std::runtime_error("cannot rename " + arrivedDuringReplay_->path() + ": " +
                                         std::strerror(errno));
        } else {
            FlowJournal::Appender appender(*journal_);
            arrivedDuringReplay_->replay(
                [&](const flowstore::FlowRecord& flow) { appender.add(flow); });
            appender.commit();
            arrivedDuringReplay_->remove();
        }
        journalHolds_ = true;
    } catch (const std::exception& e) {
        say(e.what());
    }
}

// The writer's thread moves its held flows to the journal; false when it cannot (they stay
// held) or when stop() has taken them.
bool FlowBatchWriter::spillHeld() {
    {
        std::lock_guard lock(mutex_);
        if (abandoned_)
            return false;
        spilling_ = true;
    }
    const bool spilled = spill(held_);
    std::lock_guard lock(mutex_);
    spilling_ = false;
    if (spilled)
        held_.clear();
    finished_.notify_all();
    return spilled;
}

// Writes the flows to the journal; false when it cannot.
bool FlowBatchWriter::spill(const FlowBatches& flows) {
    try {
        FlowJournal::Appender appender(replayCommitting_ ? *arrivedDuringReplay_ : *journal_);
        flows.forEach([&](const flowstore::FlowRecord& flow) { appender.add(flow); });
        appender.commit();
    } catch (const std::exception& e) {
        say(e.what());
        return false;
    }
    counts_.journaled += static_cast<std::int64_t>(flows.size());
    journalFlows_ += flows.size();
    journalHolds_ = true;
    return true;
}

void FlowBatchWriter::finishStop() {
    const auto deadline = Clock::now() + options_.stopWait;
    while (!tryStore(false)) {
        const auto now = Clock::now();
        if (now >= deadline)
            break;
        std::this_thread::sleep_for(std::min(retryAt_, deadline) - now);
    }
    Outcome outcome;
    const std::size_t held = held_.size();
    if (held > 0) {
        if (journal_ && spillHeld()) {
            say(std::to_string(held) + " flows the store did not take are in the journal " +
                journal_->path());
        } else {
            std::lock_guard lock(mutex_);
            if (abandoned_)
                return;
            counts_.notStored += static_cast<std::int64_t>(held);
            say(std::to_string(held) + " flows could not be stored");
            outcome.allKept = false;
            held_.clear();
        }
    }
    std::lock_guard lock(mutex_);
    if (abandoned_)
        return;
    outcome_ = outcome;
    done_ = true;
    finished_.notify_all();
}

FlowBatchWriter::Outcome FlowBatchWriter::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    FlowBatches stranded;
    {
        std::unique_lock lock(mutex_);
        // The writer's own wait for the store, then as long as the store keeps taking chunks.
        const auto started = Clock::now();
        auto giveUp = [&] {
            return std::max(started + options_.stopWait, lastProgress_) + options_.stopGrace;
        };
        while (!finished_.wait_until(lock, giveUp(), [this] { return done_; }))
            if (Clock::now() >= giveUp())
                break;
        if (done_) {
            lock.unlock();
            thread_.join();
            return outcome_;
        }
        // The store holds the writer's thread and does not let go: what it holds is read
        // here (the store only reads it) and journaled.
        finished_.wait(lock, [this] { return !spilling_; });
        if (done_) {
            lock.unlock();
            thread_.join();
            return outcome_;
        }
        abandoned_ = true;
        commitWake_.notify_all();
        auto keep = [&](const flowstore::FlowRecord& flow) { stranded.add(flow); };
        held_.forEach(keep);
        queue_.forEach(keep);
    }
    Outcome outcome{true, true};
    say("the store does not answer: leaving it");
    if (stranded.empty())
        return outcome;
    if (journal_ && spill(stranded)) {
        say(std::to_string(stranded.size()) + " flows the store did not take are in the journal " +
            journal_->path());
    } else {
        counts_.notStored += static_cast<std::int64_t>(stranded.size());
        say(std::to_string(stranded.size()) + " flows could not be stored");
        outcome.allKept = false;
    }
    return outcome;
}

void FlowBatchWriter::expireOld() {
    const std::int64_t wall = flowstore::wallClockOf(std::time(nullptr), options_.localTime);
    const std::int64_t before = wall - options_.keepDays * 86400;
    try {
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
    } catch (const std::exception& e) {
        say(std::string("cannot delete old flows: ") + e.what());
    }
}

}  // namespace flowcollect
