// Reads a pcap (or pcapng) capture into flow records: IPv4 and IPv6 packets
// are grouped by FlowAssembler; other packets are counted and skipped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "suite/flow/flow_record.h"

namespace flowstore {

struct PcapImportOptions {
    std::string adapter = "eth0";  // captures do not name their interface
    std::int64_t flowTimeoutSeconds = 60;
    bool localTime = true;  // wall clock of the local zone, else UTC
};

struct PcapImportCounts {
    std::int64_t packets = 0;
    std::int64_t skipped = 0;  // not IP, or cut short
    std::int64_t flows = 0;
    std::int64_t bytesCut = 0;  // a last packet cut short by the end of the file
};

// Throws FlowImportError when the file cannot be read as a capture. A capture that ends inside
// its last packet (its writer was stopped) is not an error: the whole packets are read and the
// cut bytes counted.
PcapImportCounts readPcapFlows(const std::string& path, const PcapImportOptions& options,
                               const std::function<void(const FlowRecord&)>& sink);

// True when the file starts like a pcap or pcapng capture.
bool looksLikeCapture(const std::string& path);

}  // namespace flowstore
