// What a hostile or broken network sends a collector, as a table of cases: each a run of
// datagrams from one exporter, and what a collector may make of them. The unit test runs them
// through the collector's intake into a real store; the end-to-end test sends them to a
// running flowcollect.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/flowcollect/export_datagrams.h"

namespace flowcollect::testing {

struct HostileCase {
    std::string id;
    std::vector<Bytes> datagrams;  // in order, from one exporter
    // What a collector makes of them: flows stored, and the counts of what it refused.
    std::int64_t storedFlows = 0;
    std::int64_t badDatagrams = 0;
    std::int64_t badCounts = 0;
    std::int64_t badTimes = 0;
    std::int64_t unknownTemplateSets = 0;
};

// The cases, with datagrams exported at `exportSeconds` (the collector's clock).
std::vector<HostileCase> hostileCases(std::uint32_t exportSeconds);

// An ordinary exporter's first datagram: a template and one flow to port `port` on interface 3,
// a few seconds before `exportSeconds`.
Bytes ordinaryDatagram(std::uint32_t exportSeconds, int port);

}  // namespace flowcollect::testing
