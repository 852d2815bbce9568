#include "suite/flowassembly/flow_assembler.h"

#include <algorithm>
#include <cstring>

#include "suite/flow/ipv6_address.h"

namespace flowstore {
namespace {

Ipv6Address sourceOf(const PacketInfo& p) {
    return p.ipv6 ? p.source6 : mappedIpv4(p.source);
}
Ipv6Address destinationOf(const PacketInfo& p) {
    return p.ipv6 ? p.destination6 : mappedIpv4(p.destination);
}

// The IPv4 address that mappedIpv4 made `a` of.
std::uint32_t ipv4Of(const Ipv6Address& a) {
    return std::uint32_t{a[12]} << 24 | std::uint32_t{a[13]} << 16 | std::uint32_t{a[14]} << 8 |
           a[15];
}

// Two numbers in the order FlowKey's operator< gives a key whose endpoints are both IPv4, ports
// below 2^16 and protocol below 2^8: address, port, address, port, protocol, side by side. False
// for other keys.
bool orderOfIpv4(const FlowKey& k, std::uint64_t& high, std::uint64_t& low) {
    const Ipv6Address mapped = mappedIpv4(0);
    if (std::memcmp(k.first.data(), mapped.data(), 12) != 0 ||
        std::memcmp(k.second.data(), mapped.data(), 12) != 0 ||
        ((k.firstPort | k.secondPort) & ~0xffff) != 0 || (k.protocol & ~0xff) != 0)
        return false;
    const std::uint64_t first = ipv4Of(k.first), second = ipv4Of(k.second);
    high = first << 32 | std::uint64_t(k.firstPort) << 16 | second >> 16;
    low = (second & 0xffff) << 48 | std::uint64_t(k.secondPort) << 32 | std::uint64_t(k.protocol);
    return true;
}

}  // namespace

FlowAssembler::FlowAssembler(std::string adapter, std::int64_t idleTimeoutSeconds, Sink sink,
                             std::int64_t activeTimeoutSeconds)
    : adapter_(std::move(adapter)),
      timeout_(idleTimeoutSeconds),
      activeTimeout_(activeTimeoutSeconds),
      sink_(std::move(sink)) {
    record_.adapter = adapter_;
}

FlowAssembler::Key FlowAssembler::keyOf(const PacketInfo& p) {
    bool senderFirst = false;
    return conversationKey(p, senderFirst);
}

template <class Done>
void FlowAssembler::emitWhere(Done&& done) {
    done_.clear();
    for (std::size_t i = 0; i < open_.size(); ++i)
        if (done(open_[i].value))
            done_.push_back(i);
    // Sorted as copies of their keys, side by side: with many open flows, comparing them where
    // they lie would miss the cache at almost every step. IPv4 keys, most of them, sort as two
    // numbers each.
    if (!emitIpv4InOrder()) {
        order_.clear();
        for (std::size_t i : done_)
            order_.push_back({open_[i].key, i});
        std::sort(order_.begin(), order_.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [key, i] : order_)
            emit(key, open_[i].value);
    }
    if (done_.size() == open_.size())
        open_.clear();  // keeps the table's room, without a probe per flow
    else
        open_.eraseAll(done_);
}

bool FlowAssembler::emitIpv4InOrder() {
    ipv4Order_.clear();
    for (std::size_t i : done_) {
        Ipv4Order o{0, 0, i};
        if (!orderOfIpv4(open_[i].key, o.high, o.low))
            return false;
        ipv4Order_.push_back(o);
    }
    std::sort(ipv4Order_.begin(), ipv4Order_.end(), [](const Ipv4Order& a, const Ipv4Order& b) {
        return a.high != b.high ? a.high < b.high : a.low < b.low;
    });
    // The flows lie all over the table: each is asked for a few flows before it is needed.
    constexpr std::size_t kAhead = 8;
    for (std::size_t n = 0; n < ipv4Order_.size(); ++n) {
        if (n + kAhead < ipv4Order_.size()) {
            const char* next = reinterpret_cast<const char*>(&open_[ipv4Order_[n + kAhead].index]);
            __builtin_prefetch(next);
            __builtin_prefetch(next + 64);
        }
        const auto& entry = open_[ipv4Order_[n].index];
        emit(entry.key, entry.value);
    }
    return true;
}

void FlowAssembler::add(std::int64_t time, const PacketInfo& p) {
    // Scanning once per timeout keeps memory bounded by the flows of one timeout.
    if (lastScan_ == INT64_MIN || time - lastScan_ > timeout_) {
        expireIdle(time);
        lastScan_ = time;
    }
    if (p.fragment) {
        addFragment(time, p);
        return;
    }
    count(flowFor(keyOf(p), time, p, 1, p.ipBytes), time, 1, p.ipBytes);
}

bool FlowAssembler::fits(const Open& flow, std::int64_t packets, std::int64_t bytes) {
    return packets <= kMaxFlowPackets - flow.packets && bytes <= kMaxFlowBytes - flow.bytes;
}

FlowAssembler::Open& FlowAssembler::flowFor(const Key& key, std::int64_t time, const PacketInfo& p,
                                            std::int64_t packets, std::int64_t bytes) {
    std::size_t at = open_.find(key);
    if (at == open_.npos)
        return start(key, time, p);
    Open& flow = open_[at].value;
    if (time - flow.lastSeen > timeout_ || !fits(flow, packets, bytes) ||
        (activeTimeout_ > 0 && time - flow.startTime >= activeTimeout_)) {
        emit(key, flow);
        open_.erase(at);
        return start(key, time, p);
    }
    return flow;
}

void FlowAssembler::count(Open& flow, std::int64_t time, std::int64_t packets, std::int64_t bytes) {
    flow.packets += packets;
    flow.bytes += bytes;
    flow.lastSeen = std::max(flow.lastSeen, time);
}

// The first fragment opens (or joins) the datagram's flow with its ports; the
// later ones join that flow, also when they came first and had to wait.
void FlowAssembler::addFragment(std::int64_t time, const PacketInfo& p) {
    const FragmentKey fkey{sourceOf(p), destinationOf(p), p.protocol, p.fragmentId};
    if (fragments_.size() >= limit_ && !fragments_.contains(fkey)) {
        // Room for a new datagram: the ones waiting for their first fragment get flows of
        // their own, as they would after the timeout.
        for (const auto& entry : fragments_)
            if (entry.second.waitingPackets > 0)
                emitOrphans(entry.second);
        fragments_.clear();
    }
    auto [entry, added] = fragments_.try_emplace(fkey);
    Fragments& f = entry->second;
    if (added) {
        f.packet = p;
        f.firstSeen = time;
    }
    f.lastSeen = time;
    if (p.firstFragment) {
        f.flow = keyOf(p);
        f.known = true;
        Open& flow = flowFor(f.flow, time, p, 1 + f.waitingPackets, p.ipBytes + f.waitingBytes);
        count(flow, time, 1 + f.waitingPackets, p.ipBytes + f.waitingBytes);
        f.waitingPackets = f.waitingBytes = 0;
        return;
    }
    if (f.known) {
        const std::size_t at = open_.find(f.flow);
        if (at != open_.npos && fits(open_[at].value, 1, p.ipBytes)) {
            count(open_[at].value, time, 1, p.ipBytes);
            return;
        }
    }
    f.waitingPackets += 1;
    f.waitingBytes += p.ipBytes;
}

bool FlowAssembler::responderSent(const PacketInfo& p) {
    return p.synAck || (services_.isService(p.protocol, p.sourcePort) &&
                        !services_.isService(p.protocol, p.destinationPort));
}

void FlowAssembler::setDirection(FlowRecord& r, const PacketInfo& p) {
    const bool responder = responderSent(p);
    r.ipv6 = p.ipv6;
    r.sourceAddress = responder ? p.destination : p.source;
    r.destinationAddress = responder ? p.source : p.destination;
    if (p.ipv6) {
        r.sourceAddress6 = responder ? p.destination6 : p.source6;
        r.destinationAddress6 = responder ? p.source6 : p.destination6;
    }
    r.destinationPort = responder ? p.sourcePort : p.destinationPort;
    r.service = services_.name(r.protocol, r.destinationPort);
}

FlowAssembler::Open& FlowAssembler::start(const Key& key, std::int64_t time, const PacketInfo& p) {
    if (open_.size() >= limit_)
        makeRoom();
    // The sender is the key's first endpoint unless the key put it second.
    const bool senderFirst = key.firstPort == p.sourcePort && key.first == sourceOf(p);
    const Open open{.startTime = time,
                    .lastSeen = time,
                    .sourceFirst = senderFirst != responderSent(p),
                    .ipv6 = p.ipv6};
    return open_[open_.insert(key, open)].value;
}

void FlowAssembler::emit(const Key& key, const Open& flow) {
    FlowRecord& r = record_;
    r.startTime = flow.startTime;
    r.endTime = flow.lastSeen;
    r.protocol = key.protocol;
    r.packets = flow.packets;
    r.bytes = flow.bytes;
    r.ipv6 = flow.ipv6;
    const Ipv6Address& source = flow.sourceFirst ? key.first : key.second;
    const Ipv6Address& destination = flow.sourceFirst ? key.second : key.first;
    r.destinationPort = flow.sourceFirst ? key.secondPort : key.firstPort;
    if (flow.ipv6) {
        r.sourceAddress = r.destinationAddress = 0;
        r.sourceAddress6 = source;
        r.destinationAddress6 = destination;
    } else {
        r.sourceAddress = ipv4Of(source);
        r.destinationAddress = ipv4Of(destination);
        r.sourceAddress6 = r.destinationAddress6 = Ipv6Address{};
    }
    r.service = services_.name(r.protocol, r.destinationPort);
    sink_(r);
}

// Hands on the older half of the open flows, by when they were last seen.
void FlowAssembler::makeRoom() {
    ages_.clear();
    for (std::size_t i = 0; i < open_.size(); ++i)
        ages_.push_back(open_[i].value.lastSeen);
    const auto middle = ages_.begin() + static_cast<std::ptrdiff_t>(ages_.size() / 2);
    std::nth_element(ages_.begin(), middle, ages_.end());
    const std::int64_t cut = *middle;
    const std::size_t before = open_.size();
    emitWhere([&](const Open& flow) { return flow.lastSeen <= cut; });
    endedEarly_ += static_cast<std::int64_t>(before - open_.size());
}

void FlowAssembler::expire(std::int64_t now) {
    expireIdle(now);
}

void FlowAssembler::expireIdle(std::int64_t now) {
    emitWhere([&](const Open& flow) {
        return now - flow.lastSeen > timeout_ ||
               (activeTimeout_ > 0 && now - flow.startTime >= activeTimeout_);
    });
    // Later fragments whose first never came stay in a flow of their own, without ports.
    for (auto it = fragments_.begin(); it != fragments_.end();) {
        Fragments& f = it->second;
        if (now - f.lastSeen <= timeout_) {
            ++it;
            continue;
        }
        if (f.waitingPackets > 0)
            emitOrphans(f);
        it = fragments_.erase(it);
    }
}

void FlowAssembler::emitOrphans(const Fragments& f) {
    FlowRecord r;
    r.startTime = f.firstSeen;
    r.endTime = f.lastSeen;
    r.adapter = adapter_;
    r.protocol = f.packet.protocol;
    setDirection(r, f.packet);
    r.packets = f.waitingPackets;
    r.bytes = f.waitingBytes;
    sink_(r);
}

void FlowAssembler::finish() {
    for (const auto& entry : fragments_)
        if (entry.second.waitingPackets > 0)
            emitOrphans(entry.second);
    fragments_.clear();
    emitWhere([](const Open&) { return true; });
}

}  // namespace flowstore
