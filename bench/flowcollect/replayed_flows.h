// The flows the collector benchmark replays: shaped like a site's Internet link (the
// trafficgen Internet profile: Zipf-like clients, servers and outside hosts, the common ports,
// 1 to 6 packets a flow), one direction per record, every record a conversation of its own.
// A collector joins records of one conversation that arrive within its pairing wait, so each
// client counts its source ports up and reuses a port only after kPortRestSeconds; a client
// with no port at rest gives its flow to the next client. ICMP records go to addresses that
// never repeat.
#pragma once

#include <cstdint>
#include <vector>

namespace flowreplay {

struct ReplayedFlow {
    std::uint32_t source = 0, destination = 0;  // IPv4, host byte order
    int sourcePort = 0, destinationPort = 0;    // ICMP: type and code in the destination port
    int protocol = 0;
    std::uint32_t packets = 0, bytes = 0;
    std::uint32_t durationMs = 0;
};

class ReplayedFlows {
  public:
    static constexpr double kPortRestSeconds = 10;

    explicit ReplayedFlows(std::uint64_t seed = 1);

    // The next flow, sent at `seconds` since the replay began.
    ReplayedFlow next(double seconds);

  private:
    // A client's source ports in blocks; a block is used again only when its last use is
    // kPortRestSeconds past, so that no port comes back sooner.
    static constexpr int kFirstPort = 32768, kPorts = 28224, kBlocks = 16;
    static constexpr int kBlockPorts = kPorts / kBlocks;
    struct Client {
        int nextPort = 0;  // 0 .. kPorts - 1
        double blockLastUse[kBlocks];
    };

    std::vector<ReplayedFlow> shapes_;  // drawn from the Internet profile once
    std::vector<Client> clients_;
    std::size_t nextShape_ = 0;
    std::uint32_t scattered_ = 0;
};

}  // namespace flowreplay
