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

#include "suite/flowcollect/collection_counts.h"
#include "suite/flowcollect/control_signals.h"
#include "suite/flowcollect/flow_batch_writer.h"
#include "suite/flowcollect/host_resolver.h"
#include "suite/flowstore/flow_assembler.h"
#include "suite/flowstore/flow_store.h"
#include "suite/flowstore/host_names.h"
#include "suite/flowstore/packet_decoder.h"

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

// Defaults: a 60 s idle timeout, a 300 s active timeout, local wall-clock times and no age limit
// (keepDays 0).
struct Options {
    std::vector<std::string> interfaces;
    std::int64_t timeout = 60;
    std::int64_t active = 300;
    bool localTime = true;
    std::string hostsFile;
    bool resolve = false;
    std::int64_t keepDays = 0;
    std::string store;
};

[[noreturn]] void usageError(const std::string& message) {
    std::cerr << "flowcapture: " << message << "\n" << kUsage;
    std::exit(2);
}

// strtoll in base 10 must consume the whole text and give a value above zero. For example, "30s"
// stops at 's' and "0" is not positive, so both end with exit status 2.
std::int64_t positive(const std::string& option, const std::string& text) {
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value <= 0)
        usageError("bad " + option + " " + text);
    return value;
}

Options parseOptions(int argc, char** argv) {
    Options o;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // value advances i, so an option's value is never also taken as a positional argument; an
        // option in last place with no value is a usage error.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usageError(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--interface" || arg == "-i") {
            o.interfaces.push_back(value());
        } else if (arg == "--timeout") {
            o.timeout = positive(arg, value());
        } else if (arg == "--active") {
            o.active = positive(arg, value());
        } else if (arg == "--utc") {
            o.localTime = false;
        } else if (arg == "--hosts") {
            o.hostsFile = value();
        } else if (arg == "--resolve") {
            o.resolve = true;
        } else if (arg == "--keep-days") {
            o.keepDays = positive(arg, value());
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            std::exit(0);
        } else if (arg.size() > 1 && arg[0] == '-') {
            usageError("unknown option " + arg);
        } else {
            positional.push_back(arg);
        }
    }
    // Both zero and two or more positionals fail; exactly one names the store.
    if (positional.size() != 1)
        usageError("one store is needed");
    if (o.interfaces.empty())
        usageError("at least one --interface is needed");
    o.store = positional.front();
    return o;
}

// In UTC mode the epoch second is returned unchanged. Otherwise the zone offset in effect at that
// moment is added, so at +3600 an epoch of 1000 becomes 4600, which reads as local clock time.
std::int64_t wallClock(std::time_t epoch, bool localTime) {
    if (!localTime)
        return epoch;
    std::tm local{};
    localtime_r(&epoch, &local);
    return static_cast<std::int64_t>(epoch) + local.tm_gmtoff;
}

// Each interface has its own handle and its own assembler, so packets from two interfaces never
// merge into one flow; the interface name is handed to its assembler.
struct Capture {
    std::string name;
    std::unique_ptr<pcap_t, decltype(&pcap_close)> handle{nullptr, &pcap_close};
    int linkType = 0;
    std::unique_ptr<flowstore::FlowAssembler> flows;
};

// The handle is stored in c before the later checks, so if they throw, the partly set up handle is
// closed when c is destroyed.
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

// All interfaces are opened before the store, so a name that cannot be captured on throws before
// the store is opened or created.
int run(const Options& o) {
    ControlSignals signals;  // before any thread starts
    flowstore::HostNames hosts;
    if (!o.hostsFile.empty()) {
        std::ifstream in(o.hostsFile);
        if (!in)
            throw std::runtime_error(o.hostsFile + ": cannot open: " + std::strerror(errno));
        hosts.load(in);
    }
    // Any interface that fails to open ends run through main with status 1; this loop does not
    // retry.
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
    // The signal descriptor goes last, after one descriptor per capture in interface order.
    watched.push_back({signals.fd(), POLLIN, 0});
    for (const Capture& c : captures)
        std::cerr << "flowcapture: capturing on " << c.name << "\n";

    bool stop = false;
    std::time_t lastExpiry = 0;
    while (!stop) {
        // The 200 ms timeout lets the expiry step below run even without traffic; poll's result is
        // not checked, and every capture is read on each pass anyway.
        poll(watched.data(), watched.size(), 200);
        // Every pending control is read. A report prints the counts, and any other control sets
        // stop, which takes effect only after this pass has finished reading and expiring.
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
                // datagrams counts every captured packet, while records counts only those that
                // decode into a packet the assembler takes.
                ++counts.datagrams;
                const auto packet = flowstore::decodePacket(c.linkType, data, header->caplen);
                if (!packet)
                    continue;
                ++counts.records;
                // The flow's time is the packet's capture second, converted per --utc, not the
                // time the packet was read.
                c.flows->add(wallClock(header->ts.tv_sec, o.localTime), *packet);
            }
        }
        // The capture's clock runs on between packets: end idle and long flows.
        const std::time_t now = std::time(nullptr);
        // Expiry runs at most once per wall second; lastExpiry starts at 0, so the first pass
        // always runs it.
        if (now != lastExpiry) {
            lastExpiry = now;
            for (Capture& c : captures)
                c.flows->expire(wallClock(now, o.localTime));
        }
    }
    // What the kernel still holds of the capture goes into the flows too.
    for (Capture& c : captures) {
        pcap_pkthdr* header = nullptr;
        const u_char* data = nullptr;
        // This loop has no cap; it ends when pcap_next_ex returns anything but 1, which in
        // non-blocking mode includes 0 for an empty buffer.
        while (pcap_next_ex(c.handle.get(), &header, &data) == 1) {
            ++counts.datagrams;
            if (const auto packet = flowstore::decodePacket(c.linkType, data, header->caplen)) {
                ++counts.records;
                c.flows->add(wallClock(header->ts.tv_sec, o.localTime), *packet);
            }
        }
        // Called after the drain, so the last packets join their flows before the flows are ended
        // and pushed.
        c.flows->finish();
    }
    int status = 0;
    // A throw from stop means some flows were not stored; the writer has already logged why, so
    // only the exit status changes.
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
    // Option errors exit with 2 and --help with 0 from inside parseOptions, outside the try, so
    // only failures in run give status 1.
    const Options o = parseOptions(argc, argv);
    try {
        return run(o);
    } catch (const std::exception& e) {
        std::cerr << "flowcapture: " << e.what() << "\n";
        return 1;
    }
}
