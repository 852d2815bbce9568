// flowcapture: captures on network interfaces with libpcap, groups the packets
// into flows as the pcap importer does (plus an active timeout for long
// flows), and stores them in a flow store, in batches, until SIGTERM or SIGINT.
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "suite/collector/collection_counts.h"
#include "suite/collector/collector_command_line.h"
#include "suite/collector/collector_limits.h"
#include "suite/collector/control_signals.h"
#include "suite/collector/flow_batch_writer.h"
#include "suite/collector/host_resolver.h"
#include "suite/collector/metrics_file.h"
#include "suite/flow/host_names.h"
#include "suite/flow/stamp.h"
#include "suite/flowassembly/flow_assembler.h"
#include "suite/flowassembly/packet_decoder.h"
#include "suite/flowcapture/interface_capture.h"
#include "suite/flowstore/flow_store.h"

namespace {

using namespace flowcollect;

constexpr const char* kUsage =
    "usage: flowcapture [options] --interface NAME [--interface NAME...] STORE\n"
    "Captures on the interfaces, groups the packets into flows and stores them in the\n"
    "flow store STORE (created when missing) until SIGTERM or SIGINT; SIGUSR1 prints the\n"
    "counts. The adapter of a flow is its interface's name. Needs the right to capture.\n"
    "  --interface NAME    an interface to capture on (repeatable)\n"
    "  --timeout SECS      idle time that ends a flow (default 60)\n"
    "  --active SECS       a flow this long is stored and a new one begun (default 300)\n"
    "  --utc               store times as UTC (default: local wall clock)\n"
    "  --hosts FILE        names for unnamed addresses, in hosts(5) format\n"
    "  --resolve           also name hosts by reverse lookup (cached, in the background)\n"
    "  --keep-days N       delete flows that started more than N days ago\n"
    "  --memory-limit MIB  memory to stay within (default 512, at least 256)\n"
    "  --journal FILE      where flows go that the store cannot take (default\n"
    "                      STORE.journal for a store file, none for a server)\n"
    "  --metrics FILE      the counts in the Prometheus text format, every 5 s\n";

constexpr std::int64_t kMetricsMs = 5000;
constexpr std::int64_t kCountsLogMs = 60000;
// Packets read from one interface before the signals and the others get their turn.
constexpr int kBurst = 10000;

// Adds the interfaces and the active timeout, in seconds, to the options shared with the other
// collectors.
struct Options : CollectorOptions {
    std::vector<std::string> interfaces;
    std::int64_t active = 300;
};

Options parseOptions(int argc, char** argv) {
    Options o;
    CollectorCommandLine line("flowcapture", kUsage, argc, argv);
    // The handler returns true only for the arguments it consumed: -i, --interface and --active.
    line.parse(o, [&](const std::string& arg) {
        if (arg == "--interface" || arg == "-i")
            o.interfaces.push_back(line.value());
        else if (arg == "--active")
            o.active = line.positive();
        else
            return false;
        return true;
    });
    if (o.interfaces.empty())
        line.fail("at least one --interface is needed");
    return o;
}

// A steady clock, so that the metrics and log intervals do not jump when the wall clock is set.
std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One per interface; the assembler is made later, once the writer it feeds exists.
struct Capture {
    explicit Capture(const std::string& name) : source(name) {}
    InterfaceCapture source;
    std::unique_ptr<flowstore::FlowAssembler> flows;
};

int run(const Options& o) {
    const flowstore::HostNames hosts = loadHostNames(o);
    std::vector<Capture> captures;
    // Reserved so that emplace_back never reallocates and moves a capture that is already open.
    captures.reserve(o.interfaces.size());
    for (const std::string& name : o.interfaces) {
        captures.emplace_back(name);
        captures.back().source.open();
    }
    const auto store = FlowBatchWriter::openWritable(o.store);
    ControlSignals signals;  // before any thread starts
    const CollectorLimits limits = CollectorLimits::forMemory(o.memoryLimitMiB);
    std::unique_ptr<HostResolver> resolver;
    if (o.resolve)
        resolver = std::make_unique<HostResolver>();
    CollectionCounts counts;
    FlowBatchWriter writer(*store, hosts, resolver.get(), counts,
                           writerOptions(o, "flowcapture", limits.heldFlows));
    for (Capture& c : captures) {
        // Each assembler names its flows after the interface and pushes every flow it ends into
        // the shared writer.
        c.flows = std::make_unique<flowstore::FlowAssembler>(
            c.source.name(), o.timeout, [&](const flowstore::FlowRecord& r) { writer.push(r); },
            o.active);
        // The open-flow limit is split evenly by integer division: 100000 over 3 interfaces gives
        // 33333 each.
        c.flows->limitOpenFlows(limits.openFlows / captures.size());
    }
    std::optional<MetricsFile> metrics;
    if (!o.metricsFile.empty())
        metrics.emplace(o.metricsFile);
    // Sums drops and early ends over all interfaces and overwrites the counts, so they hold totals
    // rather than growing with each call.
    auto countCaptures = [&] {
        std::int64_t drops = 0, early = 0;
        for (Capture& c : captures) {
            drops += c.source.drops();
            early += c.flows->endedEarly();
        }
        counts.kernelDrops = drops;
        counts.endedEarly = early;
    };
    auto writeMetrics = [&] {
        if (!metrics)
            return;
        // A failed metrics write is only logged, so capturing goes on.
        try {
            std::string text = counts.prometheus("capture", true);
            text +=
                "# HELP flowtally_capture_interface_up Whether the interface is being "
                "captured.\n# TYPE flowtally_capture_interface_up gauge\n";
            for (const Capture& c : captures)
                text += "flowtally_capture_interface_up{interface=\"" + c.source.name() + "\"} " +
                        (c.source.isOpen() ? "1" : "0") + "\n";
            metrics->write(text);
        } catch (const std::exception& e) {
            std::cerr << "flowcapture: " << e.what() << "\n";
        }
    };
    for (const Capture& c : captures)
        std::cerr << "flowcapture: capturing on " << c.source.name() << "\n";

    // Returns a callback bound to one capture: every frame counts as a datagram, and only
    // decodable ones count as records and go to that interface's assembler, stamped with the
    // packet's second in the chosen clock.
    auto take = [&](Capture& c) {
        return [&](int linkType, const std::uint8_t* data, std::size_t size, std::int64_t second) {
            ++counts.datagrams;
            if (const auto packet = flowstore::decodePacket(linkType, data, size)) {
                ++counts.records;
                c.flows->add(flowstore::wallClockOf(second, o.localTime), *packet);
            }
        };
    };
    bool stop = false;
    std::time_t lastExpiry = 0;
    // lastMetrics starts one interval back, so the first round already writes the metrics.
    std::int64_t lastMetrics = steadyMs() - kMetricsMs, lastCounts = steadyMs();
    std::vector<pollfd> watched;
    while (!stop) {
        // Rebuilt every round, because a capture may close or reopen; only open captures are
        // polled.
        watched.clear();
        for (const Capture& c : captures)
            if (c.source.isOpen())
                watched.push_back({c.source.fd(), POLLIN, 0});
        watched.push_back({signals.fd(), POLLIN, 0});
        // The 200 ms timeout lets expiry, retries and timers run when no packets come; every
        // capture is read afterwards whatever poll reports.
        poll(watched.data(), watched.size(), 200);
        // Drains every pending control; Report prints the counts, and any other control ends the
        // loop after this round.
        for (Control c; (c = signals.read()) != Control::None;) {
            if (c == Control::Report) {
                countCaptures();
                std::cerr << "flowcapture: " << counts.format(true) << "\n";
            } else {
                stop = true;
            }
        }
        const std::int64_t now = steadyMs();
        for (Capture& c : captures) {
            // At most kBurst packets per interface per round, so a busy interface cannot hold up
            // the others or the signals.
            c.source.read(kBurst, take(c));
            c.source.retry(now);
        }
        // The capture's clock runs on between packets: end idle and long flows.
        const std::time_t second = std::time(nullptr);
        // Expiry runs at most once per wall-clock second, and the counts are refreshed after it.
        if (second != lastExpiry) {
            lastExpiry = second;
            for (Capture& c : captures)
                c.flows->expire(flowstore::wallClockOf(second, o.localTime));
            countCaptures();
        }
        if (now - lastCounts >= kCountsLogMs) {
            lastCounts = now;
            std::cerr << "flowcapture: " << counts.format(true) << "\n";
        }
        if (now - lastMetrics >= kMetricsMs) {
            lastMetrics = now;
            writeMetrics();
        }
    }
    // What the kernel still holds of the capture goes into the flows too.
    for (Capture& c : captures) {
        // INT32_MAX reads all that is left; finish then ends this interface's open flows, handing
        // them to the writer before it stops.
        c.source.read(INT32_MAX, take(c));
        c.flows->finish();
    }
    countCaptures();
    // Stopped only after every assembler has finished, so that every flow reaches it.
    const FlowBatchWriter::Outcome outcome = writer.stop();
    writeMetrics();
    std::cerr << "flowcapture: " << counts.format(true) << "\n";
    // Exits with 1 when the writer could not keep every flow.
    const int status = outcome.allKept ? 0 : 1;
    if (outcome.abandoned) {
        // _Exit runs no destructors and flushes no streams, hence the flush of cerr first.
        std::cerr.flush();
        std::_Exit(status);
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // Option errors are left to the command-line parser; only errors thrown by run are caught,
    // printed and turned into status 1.
    const Options o = parseOptions(argc, argv);
    try {
        return run(o);
    } catch (const std::exception& e) {
        std::cerr << "flowcapture: " << e.what() << "\n";
        return 1;
    }
}
