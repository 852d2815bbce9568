// The collector's loop: receives datagrams on its UDP socket, decodes them, hands each
// record to its adapter's flow assembly and the flows on to the store's writer, and obeys
// the control signals, until SIGTERM or SIGINT.
#pragma once

#include <string>

#include "suite/collector/adapter_map.h"
#include "suite/collector/collector_command_line.h"
#include "suite/flowcollect/udp_socket.h"

namespace flowcollect {

struct CollectOptions : CollectorOptions {
    ListenAddress listen;
    AdapterMap adapters;
};

// Runs until told to stop; the exit status: 0 when every flow held was stored.
int collect(const CollectOptions& options);

}  // namespace flowcollect
