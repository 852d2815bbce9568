// What the decoder makes of one datagram: the flow records of an exporter, each one
// direction of a conversation, what it refused of them and why, and the loss its sequence
// number shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "suite/collector/flow_summary.h"

namespace flowcollect {

// One flow record of an exporter: one direction, in UTC milliseconds.
struct ExportedFlow {
    std::uint32_t inputInterface = 0;
    FlowSummary summary;
};

struct DecodeResult {
    std::vector<ExportedFlow> flows;
    std::string error;  // why the datagram was refused; empty when it was not

    // What an accepted datagram carried that was left out.
    std::int64_t unknownTemplateSets = 0;  // data sets dropped for want of their template
    std::int64_t refusedCounts = 0;        // records past any real flow's packets or bytes
    std::int64_t refusedTimes = 0;         // records outside the time window
    std::string refusal;                   // why the first refused record was, for the log

    // The protocol and observation domain (v5: engine type and id) of the datagram, and
    // what its sequence number says went missing since the domain's previous datagram: flow
    // records for NetFlow v5 and IPFIX, datagrams for NetFlow v9.
    int version = 0;
    std::uint32_t domainId = 0;
    std::int64_t missingRecords = 0;
    std::int64_t missingDatagrams = 0;

    void clear() {
        flows.clear();
        error.clear();
        refusal.clear();
        unknownTemplateSets = refusedCounts = refusedTimes = 0;
        version = 0;
        domainId = 0;
        missingRecords = missingDatagrams = 0;
    }
};

}  // namespace flowcollect
