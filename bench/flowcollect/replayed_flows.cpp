#include "bench/flowcollect/replayed_flows.h"

#include <algorithm>

#include "suite/flow/protocol_names.h"
#include "suite/trafficgen/traffic_generator.h"

namespace flowreplay {
namespace {

// Drawing from the generator costs more than sending: the mix is drawn once and cycled, its
// ports and scattered addresses made new on each use.
constexpr std::size_t kShapes = 1 << 18;
constexpr int kClients = 4000;

// The Internet profile's clients are 10.16.(i % 16).(i / 16 + 1).
int clientIndex(std::uint32_t address) {
    return static_cast<int>(((address & 0xff) - 1) * 16 + ((address >> 8) & 0xff));
}

}  // namespace

ReplayedFlows::ReplayedFlows(std::uint64_t seed) {
    flowstore::TrafficProfile profile;
    profile.shape = flowstore::TrafficShape::Internet;
    profile.seed = seed;
    flowstore::TrafficGenerator generator(profile);
    shapes_.reserve(kShapes);
    for (std::size_t i = 0; i < kShapes; ++i) {
        const flowstore::FlowRecord r = generator.next();
        ReplayedFlow f;
        f.source = r.sourceAddress;
        f.destination = r.destinationAddress;
        f.protocol = r.protocol;
        f.destinationPort = r.protocol == flowstore::kIcmp ? 8 << 8 : r.destinationPort;
        f.packets = static_cast<std::uint32_t>(r.packets);
        f.bytes = static_cast<std::uint32_t>(r.bytes);
        f.durationMs = static_cast<std::uint32_t>((r.endTime - r.startTime) * 1000 + i % 1000);
        shapes_.push_back(f);
    }
    Client fresh;
    std::fill(std::begin(fresh.blockLastUse), std::end(fresh.blockLastUse), -1e9);
    clients_.assign(kClients, fresh);
}

ReplayedFlow ReplayedFlows::next(double seconds) {
    ReplayedFlow f = shapes_[nextShape_];
    nextShape_ = (nextShape_ + 1) % shapes_.size();
    if (f.protocol == flowstore::kIcmp) {
        // An odd multiplier walks 2^31 addresses without repeating; the top bit keeps them
        // outside the site's 10/8.
        f.destination = 0x80000000u | ((++scattered_ * 2654435761u) & 0x7fffffffu);
        return f;
    }
    int index = clientIndex(f.source);
    for (int tries = 0; tries < kClients; ++tries, index = (index + 1) % kClients) {
        Client& c = clients_[static_cast<std::size_t>(index)];
        const int block = c.nextPort / kBlockPorts;
        const bool entering = c.nextPort % kBlockPorts == 0;
        if (entering && seconds - c.blockLastUse[block] < kPortRestSeconds)
            continue;
        c.blockLastUse[block] = seconds;
        f.source = (10u << 24) | (16u << 16) | (static_cast<std::uint32_t>(index % 16) << 8) |
                   static_cast<std::uint32_t>(index / 16 + 1);
        f.sourcePort = kFirstPort + c.nextPort;
        c.nextPort = (c.nextPort + 1) % kPorts;
        return f;
    }
    // Every client's ports are at rest: more than 11 million flows a second.
    f.sourcePort = 0;
    return f;
}

}  // namespace flowreplay
