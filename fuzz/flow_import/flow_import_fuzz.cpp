// Fuzz target: a CSV file or a pcap/pcapng capture read into the flow store the way flowimport
// reads it, all in one transaction; what the store then sums is what was added.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz/fuzz_check.h"
#include "fuzz/scratch_folder.h"
#include "suite/flowstore/sqlite/sqlite_flow_store.h"
#include "suite/importers/csv_flow_reader.h"
#include "suite/importers/flow_import_error.h"
#include "suite/importers/pcap_flow_reader.h"

using namespace flowstore;

namespace {

struct Sums {
    __int128 flows = 0, packets = 0, bytes = 0;
};

struct Setup {
    Setup() : folder("import"), store(":memory:", OpenMode::ReadWrite) {}
    fuzz::ScratchFolder folder;
    SqliteFlowStore store;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Setup setup;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = (setup.folder.path() / "input").string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

    Sums added;
    // Never committed: the store stays empty for the next input.
    auto writer = setup.store.writer();
    auto add = [&](const FlowRecord& record) {
        writer->add(record);
        added.flows += 1;
        added.packets += record.packets;
        added.bytes += record.bytes;
    };
    try {
        if (looksLikeCapture(path)) {
            const PcapImportCounts counts = readPcapFlows(path, {}, add);
            FUZZ_CHECK(counts.flows == added.flows, "flow count differs");
            FUZZ_CHECK(counts.bytesCut >= 0 && counts.bytesCut < static_cast<std::int64_t>(size),
                       "cut bytes out of the file");
        } else {
            std::istringstream in(bytes);
            CsvFlowReader reader(in, "input");
            while (auto record = reader.next())
                add(*record);
        }
    } catch (const FlowImportError&) {
        return 0;  // all or nothing: the writer rolls back
    } catch (const FlowStoreError&) {
        return 0;
    }
    constexpr __int128 kLimit = INT64_MAX;
    if (added.packets > kLimit || added.bytes > kLimit || added.packets < -kLimit ||
        added.bytes < -kLimit)
        return 0;  // beyond what the store's sums hold
    const FlowVolumes volumes = setup.store.aggregateAll({});
    for (const auto& rows : volumes) {
        Sums summed;
        for (const AggregateRow& row : rows) {
            summed.flows += row.flows;
            summed.packets += row.packets;
            summed.bytes += row.bytes;
        }
        FUZZ_CHECK(summed.flows == added.flows && summed.packets == added.packets &&
                       summed.bytes == added.bytes,
                   "the store's sums differ from what was added");
    }
    return 0;
}
