/*
 * Turns captured packets into flow records. add finds or starts the open flow for a packet's
 * endpoint pair and counts its packet and bytes. A flow idle past the timeout goes to the sink
 * when a periodic scan finds it or when its key's next packet arrives. start picks the source side
 * from the flow's first packet, and finish hands every open flow to the sink and empties the map.
 */
#include "suite/flowstore/flow_assembler.h"

#include <algorithm>

#include "suite/flowstore/service_names.h"

namespace flowstore {

FlowAssembler::FlowAssembler(std::string adapter, std::int64_t idleTimeoutSeconds, Sink sink)
    : adapter_(std::move(adapter)), timeout_(idleTimeoutSeconds), sink_(std::move(sink)) {}

void FlowAssembler::add(std::int64_t time, const PacketInfo& p) {
    // Scanning once per timeout keeps memory bounded by the flows of one timeout.
    if (lastScan_ == INT64_MIN || time - lastScan_ > timeout_) {
        expireIdle(time);
        lastScan_ = time;
    }
    const bool forward =
        std::tie(p.source, p.sourcePort) <= std::tie(p.destination, p.destinationPort);
    const Key key = forward
                        ? Key{p.source, p.sourcePort, p.destination, p.destinationPort, p.protocol}
                        : Key{p.destination, p.destinationPort, p.source, p.sourcePort, p.protocol};
    auto it = open_.find(key);
    // A gap longer than the timeout ends the old flow; this packet starts a new one under the same
    // key.
    if (it != open_.end() && time - it->second.lastSeen > timeout_) {
        sink_(it->second.record);
        open_.erase(it);
        it = open_.end();
    }
    if (it == open_.end()) {
        start(key, time, p);
        it = open_.find(key);
    }
    Open& flow = it->second;
    flow.record.packets += 1;
    flow.record.bytes += p.ipBytes;
    // max keeps lastSeen from going back when a packet's second is earlier than the flow's last.
    flow.lastSeen = std::max(flow.lastSeen, time);
    flow.record.endTime = flow.lastSeen;
}

void FlowAssembler::start(const Key& key, std::int64_t time, const PacketInfo& p) {
    // The sender is the responder when the packet is a SYN-ACK or goes from a service port to a
    // port that is none; the record's source and destination are then swapped.
    const bool responderSent = p.synAck || (isServicePort(p.protocol, p.sourcePort) &&
                                            !isServicePort(p.protocol, p.destinationPort));
    FlowRecord r;
    r.startTime = r.endTime = time;
    r.adapter = adapter_;
    r.protocol = p.protocol;
    r.sourceAddress = responderSent ? p.destination : p.source;
    r.destinationAddress = responderSent ? p.source : p.destination;
    r.destinationPort = responderSent ? p.sourcePort : p.destinationPort;
    r.service = serviceName(r.protocol, r.destinationPort);
    open_.emplace(key, Open{std::move(r), time});
}

void FlowAssembler::expireIdle(std::int64_t now) {
    for (auto it = open_.begin(); it != open_.end();) {
        if (now - it->second.lastSeen > timeout_) {
            sink_(it->second.record);
            it = open_.erase(it);
        } else {
            ++it;
        }
    }
}

void FlowAssembler::finish() {
    for (const auto& entry : open_)
        sink_(entry.second.record);
    open_.clear();
}

}  // namespace flowstore
