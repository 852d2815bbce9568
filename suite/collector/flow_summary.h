// One direction of a conversation as an exporter summed it up: what the decoder reads from a
// NetFlow or IPFIX record, before the pairing joins it with the other direction.
#pragma once

#include <cstdint>

#include "suite/flowassembly/packet_decoder.h"

namespace flowcollect {

struct FlowSummary {
    std::int64_t firstMs = 0;  // wall-clock milliseconds of its first and last packet
    std::int64_t lastMs = 0;
    flowstore::PacketInfo endpoints;  // addresses, protocol and ports; ipBytes is not used
    std::int64_t packets = 0;
    std::int64_t bytes = 0;
};

}  // namespace flowcollect
