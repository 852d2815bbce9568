// The collector's loop: receives datagrams on its UDP socket and hands them to the intake
// (suite/collector/datagram_intake.h), whose flows go to the store's writer; obeys the control
// signals, logs the counts once a minute and keeps the metrics file current, until SIGTERM or
// SIGINT.
#pragma once

#include <string>

#include "suite/collector/adapter_map.h"
#include "suite/collector/collector_command_line.h"
#include "suite/collector/exporter_allow_list.h"
#include "suite/flowcollect/udp_socket.h"

namespace flowcollect {

struct CollectOptions : CollectorOptions {
    ListenAddress listen;
    AdapterMap adapters;
    ExporterAllowList exporters;
};

// Runs until told to stop; the exit status: 0 when every flow held was stored or journaled.
// A store that cannot be written at the start ends it at once (std::runtime_error).
int collect(const CollectOptions& options);

}  // namespace flowcollect
