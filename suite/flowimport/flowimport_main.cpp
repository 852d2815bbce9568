// flowimport: loads flow records from CSV files and pcap captures into a flow
// store, all files in one transaction (everything is imported or nothing).
#include <malloc.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "suite/flow/host_names.h"
#include "suite/flowstore/flow_store.h"
#include "suite/importers/csv_flow_reader.h"
#include "suite/importers/flow_handoff.h"
#include "suite/importers/flow_import_error.h"
#include "suite/importers/pcap_flow_reader.h"

namespace {

using namespace flowstore;

constexpr const char* kUsage =
    "usage: flowimport [options] STORE [FILE...]\n"
    "Loads flows from CSV files and pcap/pcapng captures into the flow store STORE\n"
    "(created when missing). A FILE of - reads CSV from standard input. Without files,\n"
    "only creates STORE, or converts a store of an older layout to the current one.\n"
    "  --adapter NAME  adapter of the flows in captures (default eth0)\n"
    "  --timeout SECS  idle time that ends a flow in captures (default 60)\n"
    "  --utc           capture times as UTC (default: local wall clock)\n"
    "  --hosts FILE    names for unnamed addresses, in hosts(5) format\n"
    "  --bulk          accepted for older scripts; loads of any size need nothing special\n";

struct Options {
    PcapImportOptions capture;
    std::string hostsFile;
    std::string store;
    std::vector<std::string> files;
};

[[noreturn]] void usageError(const std::string& message) {
    std::cerr << "flowimport: " << message << "\n" << kUsage;
    std::exit(2);
}

Options parseOptions(int argc, char** argv) {
    Options o;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usageError(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--adapter") {
            o.capture.adapter = value();
        } else if (arg == "--timeout") {
            const std::string text = value();
            char* end = nullptr;
            const long seconds = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0' || seconds <= 0)
                usageError("bad --timeout " + text);
            o.capture.flowTimeoutSeconds = seconds;
        } else if (arg == "--utc") {
            o.capture.localTime = false;
        } else if (arg == "--hosts") {
            o.hostsFile = value();
        } else if (arg == "--bulk") {
            // No effect: kept so that older scripts still run.
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            std::exit(0);
        } else if (arg.size() > 1 && arg[0] == '-') {
            usageError("unknown option " + arg);
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.empty())
        usageError("a store is needed");
    o.store = positional.front();
    o.files.assign(positional.begin() + 1, positional.end());
    return o;
}

std::int64_t importCsv(std::istream& in, const std::string& name, const HostNames& hosts,
                       FlowWriter& writer) {
    CsvFlowReader reader(in, name);
    std::int64_t count = 0;
    while (auto record = reader.next()) {
        hosts.nameHosts(*record);
        writer.add(*record);
        ++count;
    }
    return count;
}

// The capture is read into flows on a thread of its own while this one stores them.
PcapImportCounts importCapture(const std::string& file, const Options& o, const HostNames& hosts,
                               FlowWriter& writer) {
    FlowHandoff handoff;
    PcapImportCounts counts;
    std::thread reader([&] {
        try {
            counts = readPcapFlows(file, o.capture, [&](const FlowRecord& r) { handoff.add(r); });
            handoff.finish();
        } catch (const FlowHandoff::Stopped&) {
            handoff.finish();
        } catch (...) {
            handoff.finish(std::current_exception());
        }
    });
    try {
        FlowHandoff::Batch batch;
        while (handoff.take(batch)) {
            for (FlowRecord& r : batch) {
                hosts.nameHosts(r);
                writer.add(r);
            }
        }
    } catch (...) {
        handoff.stop();
        reader.join();
        throw;
    }
    reader.join();
    return counts;
}

void importFile(const std::string& file, const Options& o, const HostNames& hosts,
                FlowWriter& writer) {
    if (file == "-") {
        std::cout << "-: " << importCsv(std::cin, "-", hosts, writer) << " flows\n";
        return;
    }
    if (looksLikeCapture(file)) {
        const PcapImportCounts counts = importCapture(file, o, hosts, writer);
        std::cout << file << ": " << counts.packets << " packets, " << counts.skipped
                  << " skipped, " << counts.flows << " flows";
        if (counts.bytesCut > 0)
            std::cout << " (the last " << counts.bytesCut
                      << " bytes are a packet cut short and were left out)";
        std::cout << "\n";
        return;
    }
    std::ifstream in(file);
    if (!in)
        throw FlowImportError(file + ": cannot open: " + std::strerror(errno));
    std::cout << file << ": " << importCsv(in, file, hosts, writer) << " flows\n";
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parseOptions(argc, argv);
    // A short-lived process: memory let go between its steps is kept for the next one instead of
    // returned and faulted in again, page by page.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    try {
        HostNames hosts;
        if (!o.hostsFile.empty()) {
            std::ifstream in(o.hostsFile);
            if (!in)
                throw FlowImportError(o.hostsFile + ": cannot open: " + std::strerror(errno));
            hosts.load(in);
        }
        auto store = openFlowStore(o.store, OpenMode::ReadWrite);
        auto writer = store->writer();
        for (const std::string& file : o.files)
            importFile(file, o, hosts, *writer);
        writer->commit();
    } catch (const std::exception& e) {
        std::cerr << "flowimport: " << e.what() << "\nnothing was imported\n";
        return 1;
    }
    return 0;
}
