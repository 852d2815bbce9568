// Writes the replayed flows as an exporter sends them: NetFlow v5 datagrams of 30 records,
// NetFlow v9 and IPFIX datagrams of about 1400 bytes with their template sent first and
// repeated, each protocol's sequence numbers counted as its exporters count them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/flowcollect/replayed_flows.h"

namespace flowreplay {

enum class ExportProtocol { V5, V9, Ipfix };

class ExportWriter {
  public:
    using Bytes = std::vector<std::uint8_t>;

    // `bootMs`: when the exporter started (wall-clock milliseconds), for uptime stamps.
    ExportWriter(ExportProtocol protocol, std::int64_t bootMs);

    int recordsPerDatagram() const { return records_; }
    bool hasTemplates() const { return protocol_ != ExportProtocol::V5; }

    // A datagram of the template alone (v9, IPFIX).
    const Bytes& templates(std::int64_t nowMs);
    // A datagram of `count` flows (at most recordsPerDatagram()) that ended just before
    // `nowMs`.
    const Bytes& data(const ReplayedFlow* flows, int count, std::int64_t nowMs);

  private:
    void header(int sets, std::int64_t nowMs);
    void record(const ReplayedFlow& f, std::int64_t nowMs);
    void finish();
    int padding(int count) const;

    ExportProtocol protocol_;
    std::int64_t bootMs_;
    int records_;
    Bytes out_;
    std::uint32_t datagrams_ = 0;  // v9 counts datagrams
    std::uint32_t flows_ = 0;      // v5 and IPFIX count records
};

ExportProtocol parseProtocol(const std::string& name);  // v5, v9, ipfix; throws otherwise

}  // namespace flowreplay
