// import-pipeline CAPTURE: flowimport's way from a capture to the store's writer (reading,
// decoding, assembling, naming hosts), with the flows dropped where the writer would take
// them; prints the counts, so bench/import.sh can time the pipeline without the store.
#include <iostream>

#include "suite/flow/host_names.h"
#include "suite/importers/pcap_flow_reader.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: import-pipeline CAPTURE\n";
        return 2;
    }
    using namespace flowstore;
    try {
        HostNames hosts;
        std::int64_t bytes = 0;
        const PcapImportCounts counts =
            readPcapFlows(argv[1], PcapImportOptions{}, [&](const FlowRecord& r) {
                if (!hosts.empty()) {
                    FlowRecord named = r;
                    hosts.nameHosts(named);
                }
                bytes += r.bytes;
            });
        std::cout << argv[1] << ": " << counts.packets << " packets, " << counts.skipped
                  << " skipped, " << counts.flows << " flows, " << bytes << " bytes\n";
    } catch (const std::exception& e) {
        std::cerr << "import-pipeline: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
