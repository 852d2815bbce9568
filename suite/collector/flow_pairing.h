// Joins the two directions of a conversation that an exporter reports as two flow records into
// one flow, as the flow assembly joins packets: its source is the side that began first (on a
// tie, the side that is not on a service port), its counts the sum of both. A record waits for
// its other direction until no record was added to its flow for the pairing wait; records of
// one conversation at most the timeout apart are one flow, and a flow that would sum past one
// flow's counts is handed on and a new one begun.
//
// A waiting flow holds only its endpoints, times, counts and which side is its source: the
// store's record (names, texts) is made once, when it is handed on, straight into the batch
// that goes to the writer. The table keeps its room between bursts, so a steady rate touches
// no new memory.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "suite/collector/exported_flow.h"
#include "suite/collector/flow_batch_out.h"
#include "suite/collector/flow_summary.h"
#include "suite/flow/flow_record.h"
#include "suite/flowassembly/conversation_key.h"
#include "suite/flowassembly/flow_table.h"
#include "suite/flowassembly/port_services.h"

namespace flowcollect {

class FlowPairing {
  public:
    FlowPairing(std::string adapter, std::int64_t timeoutSeconds)
        : adapter_(std::move(adapter)), timeout_(timeoutSeconds) {}

    // Adds one direction; `receivedAt` is the caller's clock, for handOnWaiting. A flow that
    // cannot take it (too far apart, or past one flow's counts) goes to `out` first.
    void add(const FlowSummary& summary, std::int64_t receivedAt, FlowBatchOut& out);
    // The same for records of one datagram, in order: the table's slots of all of them are
    // asked for first, so that their cache misses overlap.
    void add(const ExportedFlow* flows, std::size_t count, std::int64_t receivedAt,
             FlowBatchOut& out);

    // Hands on the flows that nothing was added to since `receivedBefore`.
    void handOnWaiting(std::int64_t receivedBefore, FlowBatchOut& out);

    // Hands on every waiting flow.
    void finish(FlowBatchOut& out);

    std::size_t waiting() const { return waiting_.size(); }
    // When each waiting flow last had a record added (the `receivedAt` of add), at the end of
    // `out`: of every `every`th flow, from the first.
    void receivedTimes(std::vector<std::int64_t>& out, std::size_t every = 1) const;

  private:
    static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

    struct Waiting {
        std::int64_t firstMs = 0;     // the earliest first packet so far
        std::int64_t receivedAt = 0;  // when the last record came
        std::int64_t startTime = 0;   // the store's seconds
        std::int64_t endTime = 0;
        std::int64_t packets = 0;
        std::int64_t bytes = 0;
        bool sourceIsFirst = false;  // the key's first endpoint is the flow's source
        bool ipv6 = false;
    };
    using Table = flowstore::FlowTable<Waiting, std::uint64_t>;  // hash parts in the slots
    struct Keyed {
        flowstore::FlowKey key;
        std::uint64_t hash = 0;
        bool senderFirst = false;
    };

    static Keyed keyOf(const FlowSummary& summary);
    void add(const FlowSummary& summary, const Keyed& keyed, std::int64_t receivedAt,
             FlowBatchOut& out);

    // `senderFirst`: the record's sender is the key's first endpoint.
    void setSource(Waiting& w, bool senderFirst, const flowstore::PacketInfo& endpoints) const;
    void handOn(const Table::Entry& entry, FlowBatchOut& out) const;

    std::string adapter_;
    std::int64_t timeout_;
    mutable flowstore::PortServices services_;  // asked about every record, filled as asked
    Table waiting_;
    // No waiting flow had its last record before this: a look for flows past their wait that
    // none can be past costs nothing, instead of a walk over the whole table.
    std::int64_t oldest_ = kNever;
    std::vector<std::size_t> done_;  // reused by handOnWaiting
    std::vector<Keyed> keyed_;       // reused by add
};

}  // namespace flowcollect
