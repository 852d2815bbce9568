// The key under which both directions of a conversation meet, for the open-flow tables of the
// packet assembler and of the collector's pairing of exported records.
#pragma once

#include "suite/flowassembly/flow_table.h"
#include "suite/flowassembly/packet_decoder.h"

namespace flowstore {

// The lower endpoint first. `senderFirst` says whether the packet's sender is the key's first
// endpoint.
FlowKey conversationKey(const PacketInfo& p, bool& senderFirst);

}  // namespace flowstore
