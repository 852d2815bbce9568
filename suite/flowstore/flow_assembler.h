// Groups packets into flows. A flow is a conversation on one adapter between
// two endpoints (address and port) over one protocol, in both directions; it
// ends when it has been idle longer than the timeout. Its source is the side
// that started it: the sender of the first packet seen, unless that packet is
// a TCP SYN-ACK or goes from a service port to a port that is none.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>

#include "suite/flowstore/flow_record.h"
#include "suite/flowstore/packet_decoder.h"

namespace flowstore {

class FlowAssembler {
  public:
    using Sink = std::function<void(const FlowRecord&)>;

    FlowAssembler(std::string adapter, std::int64_t idleTimeoutSeconds, Sink sink);

    // `time` is the packet's wall-clock second (stamp.h); packets come in capture order.
    void add(std::int64_t time, const PacketInfo& packet);

    // Hands every open flow to the sink.
    void finish();

  private:
    // Endpoints in a fixed order, so both directions find the same flow.
    using Key = std::tuple<std::uint32_t, int, std::uint32_t, int, int>;
    struct Open {
        FlowRecord record;
        std::int64_t lastSeen;
    };

    void expireIdle(std::int64_t now);
    void start(const Key& key, std::int64_t time, const PacketInfo& packet);

    std::string adapter_;
    std::int64_t timeout_;
    Sink sink_;
    std::map<Key, Open> open_;
    std::int64_t lastScan_ = INT64_MIN;
};

}  // namespace flowstore
