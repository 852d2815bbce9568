// flowcapture: captures on network interfaces with libpcap, groups the packets
// into flows as the pcap importer does (plus an active timeout for long
// flows), and stores them in a flow store, in batches, until SIGTERM or SIGINT.
#include <pcap/pcap.h>
#include <poll.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "suite/collector/collection_counts.h"
#include "suite/collector/collector_command_line.h"
#include "suite/collector/control_signals.h"
#include "suite/collector/flow_batch_writer.h"
#include "suite/collector/host_resolver.h"
#include "suite/flow/host_names.h"
#include "suite/flow/stamp.h"
#include "suite/flowassembly/flow_assembler.h"
#include "suite/flowassembly/packet_decoder.h"
#include "suite/flowstore/flow_store.h"

namespace {

using namespace flowcollect;

constexpr const char* kUsage =
    "usage: flowcapture [options] --interface NAME [--interface NAME...] STORE\n"
    "Captures on the interfaces, groups the packets into flows and stores them in the\n"
    "flow store STORE (created when missing) until SIGTERM or SIGINT; SIGUSR1 prints the\n"
    "counts. The adapter of a flow is its interface's name. Needs the right to capture.\n"
    "  --interface NAME  an interface to capture on (repeatable)\n"
    "  --timeout SECS    idle time that ends a flow (default 60)\n"
    "  --active SECS     a flow this long is stored and a new one begun (default 300)\n"
    "  --utc             store times as UTC (default: local wall clock)\n"
    "  --hosts FILE      names for unnamed addresses, in hosts(5) format\n"
    "  --resolve         also name hosts by reverse lookup (cached, in the background)\n"
    "  --keep-days N     delete flows that started more than N days ago\n";

// Enough of each packet for the IP and transport headers behind any link layer.
constexpr int kSnapLength = 256;

struct Options : CollectorOptions {
    std::vector<std::string> interfaces;
    std::int64_t active = 300;
};

Options parseOptions(int argc, char** argv) {
    Options o;
    CollectorCommandLine line("flowcapture", kUsage, argc, argv);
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

struct Capture {
    std::string name;
    std::unique_ptr<pcap_t, decltype(&pcap_close)> handle{nullptr, &pcap_close};
    int linkType = 0;
    std::unique_ptr<flowstore::FlowAssembler> flows;
};

void openCapture(Capture& c) {
    char error[PCAP_ERRBUF_SIZE] = "";
    c.handle.reset(pcap_create(c.name.c_str(), error));
    if (!c.handle)
        throw std::runtime_error(c.name + ": " + error);
    pcap_t* p = c.handle.get();
    pcap_set_snaplen(p, kSnapLength);
    pcap_set_promisc(p, 0);
    pcap_set_immediate_mode(p, 1);
    pcap_set_buffer_size(p, 16 << 20);
    const int rc = pcap_activate(p);
    if (rc < 0)
        throw std::runtime_error(c.name + ": cannot capture: " + pcap_geterr(p));
    if (pcap_setnonblock(p, 1, error) != 0)
        throw std::runtime_error(c.name + ": " + error);
    c.linkType = pcap_datalink(p);
}

int run(const Options& o) {
    ControlSignals signals;  // before any thread starts
    const flowstore::HostNames hosts = loadHostNames(o);
    std::vector<Capture> captures(o.interfaces.size());
    for (std::size_t i = 0; i < captures.size(); ++i) {
        captures[i].name = o.interfaces[i];
        openCapture(captures[i]);
    }
    auto store = flowstore::openFlowStore(o.store, flowstore::OpenMode::ReadWrite);
    std::unique_ptr<HostResolver> resolver;
    if (o.resolve)
        resolver = std::make_unique<HostResolver>();
    CollectionCounts counts;
    FlowBatchWriter writer(*store, hosts, resolver.get(), counts,
                           {.keepDays = o.keepDays, .localTime = o.localTime});
    std::vector<pollfd> watched;
    for (Capture& c : captures) {
        c.flows = std::make_unique<flowstore::FlowAssembler>(
            c.name, o.timeout, [&](const flowstore::FlowRecord& r) { writer.push(r); }, o.active);
        watched.push_back({pcap_get_selectable_fd(c.handle.get()), POLLIN, 0});
    }
    watched.push_back({signals.fd(), POLLIN, 0});
    for (const Capture& c : captures)
        std::cerr << "flowcapture: capturing on " << c.name << "\n";

    bool stop = false;
    std::time_t lastExpiry = 0;
    while (!stop) {
        poll(watched.data(), watched.size(), 200);
        for (Control c; (c = signals.read()) != Control::None;) {
            if (c == Control::Report)
                std::cerr << "flowcapture: " << counts.format("packets") << "\n";
            else
                stop = true;
        }
        for (Capture& c : captures) {
            pcap_pkthdr* header = nullptr;
            const u_char* data = nullptr;
            // Bounded, so that signals and the other interfaces get their turn.
            for (int i = 0; i < 10000 && pcap_next_ex(c.handle.get(), &header, &data) == 1; ++i) {
                ++counts.datagrams;
                const auto packet = flowstore::decodePacket(c.linkType, data, header->caplen);
                if (!packet)
                    continue;
                ++counts.records;
                c.flows->add(flowstore::wallClockOf(header->ts.tv_sec, o.localTime), *packet);
            }
        }
        // The capture's clock runs on between packets: end idle and long flows.
        const std::time_t now = std::time(nullptr);
        if (now != lastExpiry) {
            lastExpiry = now;
            for (Capture& c : captures)
                c.flows->expire(flowstore::wallClockOf(now, o.localTime));
        }
    }
    // What the kernel still holds of the capture goes into the flows too.
    for (Capture& c : captures) {
        pcap_pkthdr* header = nullptr;
        const u_char* data = nullptr;
        while (pcap_next_ex(c.handle.get(), &header, &data) == 1) {
            ++counts.datagrams;
            if (const auto packet = flowstore::decodePacket(c.linkType, data, header->caplen)) {
                ++counts.records;
                c.flows->add(flowstore::wallClockOf(header->ts.tv_sec, o.localTime), *packet);
            }
        }
        c.flows->finish();
    }
    int status = 0;
    try {
        writer.stop();
    } catch (const std::exception&) {
        status = 1;  // already reported by the writer
    }
    std::cerr << "flowcapture: " << counts.format("packets") << "\n";
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parseOptions(argc, argv);
    try {
        return run(o);
    } catch (const std::exception& e) {
        std::cerr << "flowcapture: " << e.what() << "\n";
        return 1;
    }
}
