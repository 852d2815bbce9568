// flowimport: loads flow records from CSV files and pcap captures into a flow
// store, all files in one transaction (everything is imported or nothing).
#include <malloc.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "suite/commandline/option_arguments.h"
#include "suite/flow/host_names.h"
#include "suite/flowimport/flowimport_options.h"
#include "suite/flowstore/flow_store.h"
#include "suite/flowstore/store_write_check.h"
#include "suite/importers/csv_flow_reader.h"
#include "suite/importers/flow_handoff.h"
#include "suite/importers/flow_import_error.h"
#include "suite/importers/pcap_flow_reader.h"

namespace {

using namespace flowstore;

using flowimport::Options;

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

// The writer's heap grows to some 60 MB, each page of it faulted in on first use: on a virtual
// machine a fault costs as much as the page's use. The heap's first part is reserved at once
// and handed to the kernel's huge pages, so that it is faulted in 2 MiB at a time; it is
// untouched until used, and kept when let go (M_TRIM_THRESHOLD).
void backHeapWithHugePages() {
    constexpr std::size_t kReserved = 96 << 20, kHuge = 2 << 20;
    void* reserved = std::malloc(kReserved);
    if (reserved == nullptr)
        return;
    const auto from = (reinterpret_cast<std::uintptr_t>(reserved) + kHuge - 1) & ~(kHuge - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(reserved) + kReserved) & ~(kHuge - 1);
    madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);  // a hint: failing is fine
    std::free(reserved);
}

}  // namespace

int main(int argc, char** argv) {
    // A short-lived process: memory let go between its steps is kept for the next one instead of
    // returned and faulted in again, page by page.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    backHeapWithHugePages();
    Options o;
    try {
        o = flowimport::parseOptions(argc, argv);
    } catch (const commandline::UsageError& e) {
        std::cerr << "flowimport: " << e.what() << "\n" << flowimport::kUsage;
        return 2;
    }
    if (o.help) {
        std::cout << flowimport::kUsage;
        return 0;
    }
    if (const auto problem = storeWriteProblem(o.store)) {
        std::cerr << "flowimport: " << *problem << "\nnothing was imported\n";
        return 1;
    }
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
