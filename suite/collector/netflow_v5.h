// NetFlow v5: a fixed header (uptime, export time, sampling) and up to 30 fixed records of
// IPv4 flows, without templates or any state kept between datagrams.
#pragma once

#include "suite/collector/datagram_reader.h"
#include "suite/collector/exported_flow.h"

namespace flowcollect {

// Adds the datagram's flows to `result`; throws BadDatagram when it does not add up.
void decodeNetflowV5(const DatagramReader& datagram, DecodeResult& result);

}  // namespace flowcollect
