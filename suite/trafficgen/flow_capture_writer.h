// Writes flows as a classic libpcap capture (Ethernet, IPv4, TCP/UDP/ICMP) whose packets
// make up those flows again when imported: the benchmarks' common input for the importer and
// for the peer tools. A flow becomes as few packets as its byte total allows (an IP packet
// holds at most 65535 bytes), or as many as it counts, sent by its source and spread evenly
// from its start to its end (a one-packet flow ends where it starts); each packet is captured
// as its headers only (the capture's snap length), its IP length carrying its share of the
// bytes, so byte totals are exact. The capture has no adapter and no host names; source ports
// are ephemeral ones counting up per source, skipping those whose endpoints are still open.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "suite/flow/flow_record.h"

namespace flowstore {

class FlowCaptureWriter {
  public:
    // Fewest: large flows in few packets, so that a capture of office traffic, whose flows
    // count thousands of packets, stays small. AsCounted: a flow's own packet count, as far as
    // its bytes allow headers for each, for traffic of small flows.
    enum class Packets { Fewest, AsCounted };

    // Times in the capture are the local zone's epoch seconds of the flows' wall clock,
    // as the importer reads them by default; `localTime` false writes them as UTC.
    explicit FlowCaptureWriter(const std::string& path, Packets packets = Packets::Fewest,
                               bool localTime = true);
    ~FlowCaptureWriter();
    FlowCaptureWriter(const FlowCaptureWriter&) = delete;
    FlowCaptureWriter& operator=(const FlowCaptureWriter&) = delete;

    // IPv4 flows in the order of their start.
    void add(const FlowRecord& flow);

    // Writes the packets still pending and closes the file; throws on a write error.
    void finish();

    std::int64_t packets() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace flowstore
