// What the decoder makes of one datagram: the flow records of an exporter, each one
// direction of a conversation, and what it had to leave out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "suite/flowassembly/flow_assembler.h"

namespace flowcollect {

// One flow record of an exporter: one direction, in UTC milliseconds.
struct ExportedFlow {
    std::uint32_t inputInterface = 0;
    flowstore::FlowSummary summary;
};

struct DecodeResult {
    std::vector<ExportedFlow> flows;
    std::int64_t unknownTemplateSets = 0;  // data sets dropped for want of their template
    std::string error;                     // why the datagram was refused; empty when it was not
};

}  // namespace flowcollect
