// What a collecting program keeps at most, from one setting: the memory it may use
// (--memory-limit, in MiB). A fixed part is set aside for the program, the store's page cache,
// templates, exporters and adapters; the rest is shared by the flows held for the store (two
// thirds) and the open flows (a third), by what each costs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "suite/collector/datagram_intake.h"
#include "suite/collector/netflow_decoder.h"

namespace flowcollect {

struct CollectorLimits {
    static constexpr std::int64_t kDefaultMiB = 512;
    static constexpr std::int64_t kLeastMiB = 256;
    // The program and its libraries, the store's page cache (64 MiB), the templates (at most
    // 2^20 units), exporters, adapters and active assemblers, the resolver's cache.
    static constexpr std::int64_t kFixedMiB = 192;
    // Memory per flow, held in the writer's queue and open in the capture's assembler table:
    // measured (bench/flowcollect-floods.sh: 357 and about 714 bytes), with a margin.
    static constexpr std::int64_t kHeldFlowBytes = 384;
    static constexpr std::int64_t kOpenFlowBytes = 768;
    // A collector's record waiting for its other direction (flow_pairing.h): 112 bytes in its
    // table's array, which may have twice the room, and up to four slots of 8 bytes.
    static constexpr std::int64_t kWaitingFlowBytes = 256;

    DecoderLimits decoder;
    IntakeLimits intake;
    std::size_t heldFlows = 0;
    std::size_t openFlows = 0;  // in all the capture's assemblers

    static CollectorLimits forMemory(std::int64_t mebibytes) {
        CollectorLimits limits;
        const std::int64_t flowBytes = (mebibytes - kFixedMiB) << 20;
        limits.heldFlows = static_cast<std::size_t>(flowBytes / 3 * 2 / kHeldFlowBytes);
        limits.openFlows = static_cast<std::size_t>(flowBytes / 3 / kOpenFlowBytes);
        limits.intake.openFlows = static_cast<std::size_t>(flowBytes / 3 / kWaitingFlowBytes);
        return limits;
    }
};

}  // namespace flowcollect
