#include "suite/flowstore/pcap_flow_reader.h"

#include <pcap/pcap.h>

#include <array>
#include <ctime>
#include <fstream>
#include <memory>

#include "suite/flowstore/flow_assembler.h"
#include "suite/flowstore/flow_import_error.h"
#include "suite/flowstore/packet_decoder.h"

namespace flowstore {
namespace {

std::int64_t wallClock(std::time_t epoch, bool localTime) {
    if (!localTime)
        return epoch;
    std::tm local{};
    localtime_r(&epoch, &local);
    return static_cast<std::int64_t>(epoch) + local.tm_gmtoff;
}

}  // namespace

bool looksLikeCapture(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::array<unsigned char, 4> magic{};
    if (!in.read(reinterpret_cast<char*>(magic.data()), magic.size()))
        return false;
    const std::uint32_t little =
        magic[0] | magic[1] << 8 | magic[2] << 16 | std::uint32_t{magic[3]} << 24;
    const std::uint32_t big =
        std::uint32_t{magic[0]} << 24 | magic[1] << 16 | magic[2] << 8 | magic[3];
    for (std::uint32_t known : {0xa1b2c3d4u, 0xa1b23c4du, 0x0a0d0d0au})
        if (little == known || big == known)
            return true;
    return false;
}

PcapImportCounts readPcapFlows(const std::string& path, const PcapImportOptions& options,
                               const std::function<void(const FlowRecord&)>& sink) {
    char error[PCAP_ERRBUF_SIZE] = "";
    std::unique_ptr<pcap_t, decltype(&pcap_close)> capture(pcap_open_offline(path.c_str(), error),
                                                           &pcap_close);
    if (!capture)
        throw FlowImportError(path + ": " + error);
    const int linkType = pcap_datalink(capture.get());

    PcapImportCounts counts;
    FlowAssembler flows(options.adapter, options.flowTimeoutSeconds, [&](const FlowRecord& r) {
        ++counts.flows;
        sink(r);
    });
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    int rc;
    while ((rc = pcap_next_ex(capture.get(), &header, &data)) == 1) {
        ++counts.packets;
        const auto packet = decodePacket(linkType, data, header->caplen);
        if (!packet) {
            ++counts.skipped;
            continue;
        }
        flows.add(wallClock(header->ts.tv_sec, options.localTime), *packet);
    }
    if (rc == PCAP_ERROR)
        throw FlowImportError(path + ": " + pcap_geterr(capture.get()));
    flows.finish();
    return counts;
}

}  // namespace flowstore
