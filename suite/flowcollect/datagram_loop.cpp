#include "suite/flowcollect/datagram_loop.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "suite/collector/collection_counts.h"
#include "suite/collector/collector_limits.h"
#include "suite/collector/control_signals.h"
#include "suite/collector/datagram_intake.h"
#include "suite/collector/flow_batch_writer.h"
#include "suite/collector/host_resolver.h"
#include "suite/collector/metrics_file.h"
#include "suite/collector/rate_limited_log.h"
#include "suite/flow/host_names.h"
#include "suite/flowcollect/heap_room.h"
#include "suite/flowstore/flow_store.h"

namespace flowcollect {
namespace {

// Each pass over the held flows looks at all of them: a few times a second is enough.
constexpr std::int64_t kFlushMs = 200;
constexpr std::int64_t kMetricsMs = 5000;
constexpr std::int64_t kCountsLogMs = 60000;
// Heap room for the open flows taken at the start (heap_room.h): what the limits give them,
// but no more than the allocator keeps once freed (flowcollect_main.cpp's trim threshold).
constexpr std::size_t kMostHeapRoom = 112 << 20;
// Datagrams read before the signals get their turn.
constexpr std::size_t kBurst = 1000;
// At the stop, what the socket holds is read, but no more than its buffer can hold.
constexpr std::size_t kDrainMost = 100000;

std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t wallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

const char* protocolName(int version) {
    return version == 5 ? "netflow5" : version == 9 ? "netflow9" : "ipfix";
}

// The counts, what is held now, and per exporter and domain what their sequence numbers say
// went missing.
std::string metricsText(const CollectionCounts& counts, const DatagramIntake& intake) {
    std::string text = counts.prometheus("collector");
    auto gauge = [&](const char* name, const char* help, std::size_t value) {
        text += std::string("# HELP flowtally_collector_") + name + " " + help + "\n" +
                "# TYPE flowtally_collector_" + name + " gauge\n" + "flowtally_collector_" + name +
                " " + std::to_string(value) + "\n";
    };
    gauge("open_flows", "Flow records waiting for their other direction.", intake.openFlows());
    gauge("exporters", "Exporters heard from and kept.", intake.exporters());
    gauge("observation_domains", "Observation domains kept.", intake.decoder().domainCount());
    text +=
        "# HELP flowtally_collector_domain_sequence_missing_total What an exporter's sequence "
        "numbers say went missing, per observation domain.\n"
        "# TYPE flowtally_collector_domain_sequence_missing_total counter\n";
    intake.decoder().forEachDomain([&](const NetflowDecoder::DomainState& d) {
        const std::int64_t missing = d.missingRecords + d.missingDatagrams;
        if (missing == 0)
            return;
        text += "flowtally_collector_domain_sequence_missing_total{exporter=\"" + d.exporter +
                "\",protocol=\"" + protocolName(d.version) + "\",domain=\"" +
                std::to_string(d.domainId) + "\",unit=\"" +
                (d.missingRecords > 0 ? "records" : "datagrams") + "\"} " +
                std::to_string(missing) + "\n";
    });
    return text;
}

// Reads what the socket holds, batch by batch, into the intake: at most `most` datagrams.
void receiveInto(UdpSocket& socket, DatagramBatch& batch, DatagramIntake& intake,
                 std::size_t most) {
    for (std::size_t read = 0; read < most;) {
        const std::size_t n = socket.receive(batch);
        if (n == 0)
            return;
        const std::int64_t wall = wallMs(), steady = steadyMs();
        for (std::size_t i = 0; i < n; ++i)
            intake.take(batch.sender(i), batch.data(i), batch.length(i), wall, steady);
        read += n;
    }
}

}  // namespace

int collect(const CollectOptions& o) {
    const flowstore::HostNames hosts = loadHostNames(o);
    UdpSocket socket(o.listen);
    const auto store = FlowBatchWriter::openWritable(o.store);
    // Until here a signal ends the program at once: nothing is held yet. From here on the
    // signals are read, and every thread started after inherits that.
    ControlSignals signals;
    const CollectorLimits limits = CollectorLimits::forMemory(o.memoryLimitMiB);
    // On this thread, which receives and pairs: each thread allocates from a heap of its own.
    touchHeapRoom(std::min(
        kMostHeapRoom,
        limits.intake.openFlows * static_cast<std::size_t>(CollectorLimits::kWaitingFlowBytes)));
    std::unique_ptr<HostResolver> resolver;
    if (o.resolve)
        resolver = std::make_unique<HostResolver>();
    CollectionCounts counts;
    FlowBatchWriter writer(*store, hosts, resolver.get(), counts,
                           writerOptions(o, "flowcollect", limits.heldFlows));
    RateLimitedLog log(std::cerr, "flowcollect");
    // Flows go to the writer in batches, one lock for many.
    DatagramIntake intake(o.adapters, o.exporters,
                          {.timeoutSeconds = o.timeout, .localTime = o.localTime}, limits.intake,
                          limits.decoder, counts, log,
                          [&](std::vector<flowstore::FlowRecord>& batch) { writer.push(batch); });
    std::optional<MetricsFile> metrics;
    if (!o.metricsFile.empty())
        metrics.emplace(o.metricsFile);
    auto writeMetrics = [&] {
        if (!metrics)
            return;
        try {
            metrics->write(metricsText(counts, intake));
        } catch (const std::exception& e) {
            log.write(e.what(), steadyMs());
        }
    };

    std::cerr << "flowcollect: socket receive buffer: " << socket.receiveBuffer()
              << " bytes (asked for " << UdpSocket::kWantedReceiveBuffer << ")\n";
    std::cerr << "flowcollect: listening on " << socket.bound() << "\n";
    DatagramBatch batch;
    pollfd watched[] = {{socket.fd(), POLLIN, 0}, {signals.fd(), POLLIN, 0}};
    std::int64_t lastFlush = steadyMs(), lastMetrics = steadyMs() - kMetricsMs,
                 lastCounts = steadyMs();
    bool stop = false;
    while (!stop) {
        poll(watched, 2, static_cast<int>(kFlushMs));
        for (Control c; (c = signals.read()) != Control::None;) {
            if (c == Control::Report)
                std::cerr << "flowcollect: " << counts.format() << "\n";
            else
                stop = true;
        }
        receiveInto(socket, batch, intake, kBurst);
        counts.kernelDrops = socket.kernelDrops();
        const std::int64_t now = steadyMs();
        if (now - lastFlush >= kFlushMs) {
            lastFlush = now;
            intake.flush(wallMs(), now);
        }
        if (now - lastCounts >= kCountsLogMs) {
            lastCounts = now;
            std::cerr << "flowcollect: " << counts.format() << "\n";
        }
        if (now - lastMetrics >= kMetricsMs) {
            lastMetrics = now;
            writeMetrics();
        }
    }
    // What the kernel still holds was sent before the stop: it goes into the flows too.
    receiveInto(socket, batch, intake, kDrainMost);
    counts.kernelDrops = socket.kernelDrops();
    intake.finish();
    const FlowBatchWriter::Outcome outcome = writer.stop();
    writeMetrics();
    std::cerr << "flowcollect: " << counts.format() << "\n";
    const int status = outcome.allKept ? 0 : 1;
    if (outcome.abandoned) {
        // The writer's thread is still inside the store, using what this function holds.
        std::cerr.flush();
        std::_Exit(status);
    }
    return status;
}

}  // namespace flowcollect
