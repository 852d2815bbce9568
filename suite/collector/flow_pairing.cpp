/*
 * Pairs the two directions of each conversation into one waiting entry of a hash table keyed by a
 * direction-free conversation key, and builds the store's record only when an entry is handed on.
 * Each add finds or creates the entry, first handing on an entry the new record cannot join.
 * handOnWaiting and finish then empty entries into the batch. oldest_ holds the earliest
 * receivedAt of any waiting entry, so each path that adds or removes entries updates it.
 */
#include "suite/collector/flow_pairing.h"

#include <algorithm>

namespace flowcollect {
namespace {

using flowstore::FlowKey;
using flowstore::Ipv6Address;
using flowstore::PacketInfo;

// Reads the last four of the key address's sixteen bytes, most significant first, as the IPv4
// address.
std::uint32_t ipv4Of(const Ipv6Address& a) {
    return std::uint32_t{a[12]} << 24 | std::uint32_t{a[13]} << 16 | std::uint32_t{a[14]} << 8 |
           a[15];
}

// Division truncates toward zero, so a negative remainder steps one further down: -1 ms gives -1
// s, -1000 ms gives -1 s, 1999 ms gives 1 s; dividing before subtracting keeps INT64_MIN from
// overflowing.
std::int64_t floorSeconds(std::int64_t ms) {
    return ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
}

// Tests have + add <= most without forming the sum, which could overflow; add keeps each waiting
// count at or below most, so most - have cannot overflow.
bool fits(std::int64_t have, std::int64_t add, std::int64_t most) {
    return add <= most - have;
}

}  // namespace

void FlowPairing::setSource(Waiting& w, bool senderFirst, const PacketInfo& p) const {
    // The record's sender began the conversation, unless it answers from a service port.
    const bool responderSent = p.synAck || (services_.isService(p.protocol, p.sourcePort) &&
                                            !services_.isService(p.protocol, p.destinationPort));
    // Unequal flags mean the key's first endpoint is the source: a first-endpoint sender that did
    // not answer is the source, while one that answered makes the second endpoint the source.
    w.sourceIsFirst = senderFirst != responderSent;
    w.ipv6 = p.ipv6;
}

FlowPairing::Keyed FlowPairing::keyOf(const FlowSummary& s) {
    Keyed k;
    // conversationKey gives both directions the same key and reports whether this record's sender
    // is its first endpoint.
    k.key = flowstore::conversationKey(s.endpoints, k.senderFirst);
    k.hash = k.key.hash();
    return k;
}

void FlowPairing::add(const FlowSummary& s, std::int64_t receivedAt, FlowBatchOut& out) {
    add(s, keyOf(s), receivedAt, out);
}

void FlowPairing::add(const ExportedFlow* flows, std::size_t count, std::int64_t receivedAt,
                      FlowBatchOut& out) {
    keyed_.clear();
    for (std::size_t i = 0; i < count; ++i) {
        keyed_.push_back(keyOf(flows[i].summary));
        // Every key is computed and its slot prefetched before any entry is looked up; keyed_
        // keeps its room, so later datagrams allocate nothing.
        waiting_.prefetch(keyed_.back().hash);
    }
    for (std::size_t i = 0; i < count; ++i)
        add(flows[i].summary, keyed_[i], receivedAt, out);
}

void FlowPairing::add(const FlowSummary& s, const Keyed& keyed, std::int64_t receivedAt,
                      FlowBatchOut& out) {
    const FlowKey& key = keyed.key;
    const bool senderFirst = keyed.senderFirst;
    const std::int64_t first = floorSeconds(s.firstMs);
    // Clamped so that a record whose last packet lies before its first never ends before it
    // starts.
    const std::int64_t last = std::max(first, floorSeconds(s.lastMs));
    std::size_t at = waiting_.find(key, keyed.hash);
    if (at != Table::npos) {
        const Waiting& w = waiting_[at].value;
        // With timeout 60, an entry ending at 1 s takes a record starting at 61 s (gap 60) but not
        // one at 62 s (gap 61); the second condition catches the same gap when the later record
        // arrives first.
        if (first - w.endTime > timeout_ || w.startTime - last > timeout_ ||
            !fits(w.packets, s.packets, flowstore::kMaxFlowPackets) ||
            !fits(w.bytes, s.bytes, flowstore::kMaxFlowBytes)) {
            // The old entry leaves the table before this record starts a new entry under the same
            // key.
            handOn(waiting_[at], out);
            waiting_.erase(at);
            at = Table::npos;
        }
    }
    if (at == Table::npos) {
        Waiting w;
        w.firstMs = s.firstMs;
        w.startTime = w.endTime = first;
        setSource(w, senderFirst, s.endpoints);
        at = waiting_.insert(key, keyed.hash, w);
    } else if (s.firstMs < waiting_[at].value.firstMs) {
        // This direction began earlier: its sender started the conversation.
        setSource(waiting_[at].value, senderFirst, s.endpoints);
        // On equal firstMs the earlier-added record's source choice stands.
        waiting_[at].value.firstMs = s.firstMs;
    }
    Waiting& w = waiting_[at].value;
    w.startTime = std::min(w.startTime, first);
    w.endTime = std::max(w.endTime, last);
    w.receivedAt = receivedAt;
    // oldest_ only moves earlier here; handOnWaiting recomputes it after removing entries.
    oldest_ = std::min(oldest_, receivedAt);
    w.packets += s.packets;
    w.bytes += s.bytes;
}

void FlowPairing::handOn(const Table::Entry& entry, FlowBatchOut& out) const {
    const FlowKey& k = entry.key;
    const Waiting& w = entry.value;
    flowstore::FlowRecord& r = out.add();
    r.startTime = w.startTime;
    r.endTime = w.endTime;
    r.adapter = adapter_;
    r.protocol = k.protocol;
    // sourceIsFirst picks which key endpoint becomes the source, and the destination port is the
    // other endpoint's port.
    const Ipv6Address& source = w.sourceIsFirst ? k.first : k.second;
    const Ipv6Address& destination = w.sourceIsFirst ? k.second : k.first;
    r.ipv6 = w.ipv6;
    if (w.ipv6) {
        r.sourceAddress6 = source;
        r.destinationAddress6 = destination;
    } else {
        r.sourceAddress = ipv4Of(source);
        r.destinationAddress = ipv4Of(destination);
    }
    r.destinationPort = w.sourceIsFirst ? k.secondPort : k.firstPort;
    r.service = services_.name(r.protocol, r.destinationPort);
    r.packets = w.packets;
    r.bytes = w.bytes;
}

void FlowPairing::handOnWaiting(std::int64_t receivedBefore, FlowBatchOut& out) {
    // No waiting entry was last added to before receivedBefore, so the table is not walked.
    if (oldest_ >= receivedBefore)
        return;
    done_.clear();
    std::int64_t oldestKept = kNever;
    for (std::size_t i = 0; i < waiting_.size(); ++i) {
        const std::int64_t at = waiting_[i].value.receivedAt;
        // Strictly earlier: an entry with receivedAt equal to receivedBefore stays.
        if (at < receivedBefore)
            done_.push_back(i);
        else
            oldestKept = std::min(oldestKept, at);
    }
    oldest_ = oldestKept;
    // When every entry is past its wait, finish empties the table instead of removing entries one
    // by one.
    if (done_.size() == waiting_.size()) {
        finish(out);  // keeps the table's room, without a probe per flow
        return;
    }
    waiting_.takeAll(done_, [&](const Table::Entry& entry) { handOn(entry, out); });
}

void FlowPairing::receivedTimes(std::vector<std::int64_t>& out, std::size_t every) const {
    for (std::size_t i = 0; i < waiting_.size(); i += every)
        out.push_back(waiting_[i].value.receivedAt);
}

void FlowPairing::finish(FlowBatchOut& out) {
    for (std::size_t i = 0; i < waiting_.size(); ++i)
        handOn(waiting_[i], out);
    waiting_.clear();
    // The empty table makes the next handOnWaiting return at once.
    oldest_ = kNever;
}

}  // namespace flowcollect
