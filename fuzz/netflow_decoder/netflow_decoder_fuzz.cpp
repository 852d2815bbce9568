// Fuzz target: a datagram through the collector's whole path without its socket: the
// NetFlow/IPFIX decoder, the flow assembly and an in-memory store, as flowcollect runs them.
// One collector lives across inputs, so templates learned from one datagram meet data of the
// next. Every flow that reaches the store carries counts one flow can have and times in the
// window around the collector's clock, and the store sums exactly what was added.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "fuzz/fuzz_check.h"
#include "suite/collector/datagram_intake.h"
#include "suite/collector/exported_values.h"
#include "suite/flowstore/sqlite/sqlite_flow_store.h"

using namespace flowcollect;

namespace {

// 2026-11-30 12:00:00 UTC, the collector's clock; it moves on a second per input.
constexpr std::int64_t kStartMs = 1796040000000;

struct Setup {
    Setup() : store(":memory:", flowstore::OpenMode::ReadWrite), log(discarded, "flowcollect") {
        // A zone with summer time, so that the local clock's offsets are exercised too.
        setenv("TZ", "Europe/Berlin", 1);
        adapters.add("192.0.2.1/3=wan0");
    }
    flowstore::SqliteFlowStore store;
    AdapterMap adapters;
    ExporterAllowList everyone;
    CollectionCounts counts;
    std::ostringstream discarded;
    RateLimitedLog log;
    std::int64_t nowMs = kStartMs;
};

struct Sums {
    __int128 flows = 0, packets = 0, bytes = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Setup setup;
    static flowstore::FlowWriter* writer = nullptr;
    static Sums added;
    static DatagramIntake intake(
        setup.adapters, setup.everyone, {.timeoutSeconds = 60, .localTime = true},
        {.exporters = 3, .adaptersPerExporter = 4, .activeAdapters = 8, .openFlows = 64},
        {.domains = 8, .templatesPerDomain = 16, .fieldsPerTemplate = 64, .templateUnits = 1024},
        setup.counts, setup.log, [](std::vector<flowstore::FlowRecord>& batch) {
            for (const flowstore::FlowRecord& r : batch) {
                FUZZ_CHECK(r.packets >= 0 && r.packets <= flowstore::kMaxFlowPackets,
                           "a flow past the packets of one flow");
                FUZZ_CHECK(r.bytes >= 0 && r.bytes <= flowstore::kMaxFlowBytes,
                           "a flow past the bytes of one flow");
                // The store's clock is the local one: a zone is less than a day from UTC.
                const std::int64_t now = setup.nowMs / 1000;
                FUZZ_CHECK(r.startTime >= now - kMaxBehindMs / 1000 - 86400 &&
                               r.endTime <= now + 2 * 86400 && r.startTime <= r.endTime,
                           "a flow outside the window around the clock");
                writer->add(r);
                added.flows += 1;
                added.packets += r.packets;
                added.bytes += r.bytes;
            }
            batch.clear();
        });
    setup.nowMs += 1000;
    // Never committed: the store stays empty for the next input.
    const auto open = setup.store.writer();
    writer = open.get();
    added = {};
    // The first byte picks one of a few exporters, so per-exporter state is exercised.
    Sender from;
    from.address = size > 0 ? "192.0.2." + std::to_string(data[0] % 4) : "none";
    intake.take(from, data, size, setup.nowMs, setup.nowMs);
    intake.flush(setup.nowMs, setup.nowMs);
    intake.finish();
    if (added.flows > 0) {
        const flowstore::FlowVolumes volumes = setup.store.aggregateAll({});
        for (const auto& rows : volumes) {
            Sums summed;
            for (const flowstore::AggregateRow& row : rows) {
                summed.flows += row.flows;
                summed.packets += row.packets;
                summed.bytes += row.bytes;
            }
            FUZZ_CHECK(summed.flows == added.flows && summed.packets == added.packets &&
                           summed.bytes == added.bytes,
                       "the store's sums differ from what was added");
        }
    }
    writer = nullptr;
    return 0;
}
