// Groups traffic into flows. A flow is a conversation on one adapter between
// two endpoints (address and port) over one protocol, in both directions; it
// ends when it has been idle longer than the timeout, or, with an active
// timeout, when it has lasted that long. Its source is the side that started
// it: the sender of the first packet seen, unless that packet is a TCP SYN-ACK
// or goes from a service port to a port that is none.
//
// Its input is captured packets (the pcap importer, the adapter capture); the
// flow collector joins exported records with a pairing of its own
// (suite/collector/flow_pairing.h) under the same key (conversation_key.h). All
// fragments of a datagram go to the flow of its first fragment, which carries
// the ports.
//
// Its sums never pass what one flow can carry (kMaxFlowPackets, kMaxFlowBytes): a flow that
// would is handed on and a new one begun, as an active timeout would. With a limit on open
// flows, the flows idle longest are handed on early to make room, so that a flood of new
// conversations cannot take all memory.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "suite/flow/flow_record.h"
#include "suite/flowassembly/conversation_key.h"
#include "suite/flowassembly/flow_table.h"
#include "suite/flowassembly/packet_decoder.h"
#include "suite/flowassembly/port_services.h"

namespace flowstore {

class FlowAssembler {
  public:
    using Sink = std::function<void(const FlowRecord&)>;

    // An activeTimeoutSeconds of 0 lets a busy flow last as long as it is busy.
    FlowAssembler(std::string adapter, std::int64_t idleTimeoutSeconds, Sink sink,
                  std::int64_t activeTimeoutSeconds = 0);

    // `time` is the packet's wall-clock second (stamp.h); packets come in capture order.
    void add(std::int64_t time, const PacketInfo& packet);

    // Ends the packet flows that are idle (or too long) at `now`; for a live
    // capture, whose clock runs on between packets.
    void expire(std::int64_t now);

    // Hands every open flow to the sink.
    void finish();

    std::size_t openFlows() const { return open_.size(); }

    // At most this many open flows (and datagrams waiting for their first fragment).
    void limitOpenFlows(std::size_t limit) { limit_ = limit; }
    // Flows handed on before their time to keep within the limit.
    std::int64_t endedEarly() const { return endedEarly_; }

  private:
    using Key = FlowKey;
    // An open flow holds its sums and which side began it; its addresses and ports are its
    // key's. Its record is made when it is handed on: a table of small entries costs less to
    // probe, scan and compact.
    struct Open {
        std::int64_t startTime;
        std::int64_t lastSeen;
        std::int64_t packets = 0;
        std::int64_t bytes = 0;
        bool sourceFirst;  // the key's first endpoint is the flow's source
        bool ipv6;
    };
    // Fragments of one datagram: addresses, protocol, identification.
    using FragmentKey = std::tuple<Ipv6Address, Ipv6Address, int, std::uint32_t>;
    struct Fragments {
        Key flow;
        bool known = false;  // the first fragment was seen: `flow` is its flow
        PacketInfo packet;   // a fragment of it, for a flow of fragments without their first
        std::int64_t firstSeen = 0;
        std::int64_t lastSeen = 0;
        std::int64_t waitingPackets = 0;  // later fragments that came before the first
        std::int64_t waitingBytes = 0;
    };

    static Key keyOf(const PacketInfo& p);
    // Hands on and removes the open flows `done` says are done, in the order of their keys.
    template <class Done>
    void emitWhere(Done&& done);
    // Hands on the flows at done_ in the order of their keys if all are IPv4; false if not.
    bool emitIpv4InOrder();
    void expireIdle(std::int64_t now);
    Open& flowFor(const Key& key, std::int64_t time, const PacketInfo& packet, std::int64_t packets,
                  std::int64_t bytes);
    static bool fits(const Open& flow, std::int64_t packets, std::int64_t bytes);
    void makeRoom();
    void addFragment(std::int64_t time, const PacketInfo& packet);
    void count(Open& flow, std::int64_t time, std::int64_t packets, std::int64_t bytes);
    Open& start(const Key& key, std::int64_t time, const PacketInfo& packet);
    // Whether the packet's receiver began its flow.
    bool responderSent(const PacketInfo& p);
    void setDirection(FlowRecord& r, const PacketInfo& p);
    void emitOrphans(const Fragments& fragments);
    void emit(const Key& key, const Open& flow);

    std::string adapter_;
    std::int64_t timeout_;
    std::int64_t activeTimeout_;
    Sink sink_;
    PortServices services_;
    FlowRecord record_;  // reused by emit
    FlowTable<Open> open_;
    std::vector<std::size_t> done_;                   // reused by emitWhere
    std::vector<std::pair<Key, std::size_t>> order_;  // reused by emitWhere
    struct Ipv4Order {
        std::uint64_t high, low;
        std::size_t index;
    };
    std::vector<Ipv4Order> ipv4Order_;  // reused by emitIpv4InOrder
    std::map<FragmentKey, Fragments> fragments_;
    std::int64_t lastScan_ = INT64_MIN;
    std::size_t limit_ = SIZE_MAX;
    std::int64_t endedEarly_ = 0;
    std::vector<std::int64_t> ages_;  // reused by makeRoom
};

}  // namespace flowstore
