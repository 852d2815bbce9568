// NetFlow v5: a fixed header (uptime, export time, flow sequence, engine, sampling) and up
// to 30 fixed records of IPv4 flows, without templates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "suite/collector/datagram_reader.h"
#include "suite/collector/exported_flow.h"

namespace flowcollect {

// What the header says for the sequence check: the flows the exporter sent before this
// datagram, per engine.
struct NetflowV5Header {
    std::uint32_t flowSequence = 0;
    std::uint32_t engine = 0;  // engine type and id, as one number
    std::size_t records = 0;
};

// Adds the datagram's flows to `result`, checked against the collector's clock `nowMs` (UTC
// milliseconds); throws BadDatagram when the datagram does not add up.
NetflowV5Header decodeNetflowV5(const DatagramReader& datagram, std::int64_t nowMs,
                                DecodeResult& result);

}  // namespace flowcollect
