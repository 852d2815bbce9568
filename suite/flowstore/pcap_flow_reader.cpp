#include "suite/flowstore/pcap_flow_reader.h"

#include <pcap/pcap.h>

#include <array>
#include <bit>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>

#include "suite/flowstore/flow_assembler.h"
#include "suite/flowstore/flow_import_error.h"
#include "suite/flowstore/packet_decoder.h"
#include "suite/flowstore/stamp.h"

namespace flowstore {
namespace {

std::uint32_t readUint32(const unsigned char* bytes, bool swapped) {
    const std::uint32_t little =
        bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t{bytes[3]} << 24;
    const std::uint32_t big =
        std::uint32_t{bytes[0]} << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
    // Records are in the byte order of the machine that wrote them: this one's, or swapped.
    const bool hostLittle = std::endian::native == std::endian::little;
    return hostLittle != swapped ? little : big;
}

// How many bytes at the end of the capture belong to a record cut short by the end of the file,
// when that is why reading stopped at `offset`; 0 when the record there is whole (the error is
// a real one). A record is a pcap packet header (16 bytes, captured length at 8) with its data,
// or a pcapng block (its total length at 4).
std::int64_t bytesCutAtTheEnd(const std::string& path, long offset, bool pcapng, bool swapped) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::int64_t size = in ? static_cast<std::int64_t>(in.tellg()) : -1;
    if (offset < 0 || size <= offset)
        return 0;
    const std::int64_t left = size - offset;
    const std::int64_t headerSize = pcapng ? 8 : 16;
    if (left < headerSize)
        return left;
    std::array<unsigned char, 16> header{};
    in.seekg(offset);
    if (!in.read(reinterpret_cast<char*>(header.data()), headerSize))
        return 0;
    // Lengths no capture tool writes (libpcap's own limits) mark a broken file, not a cut one.
    const std::int64_t length = readUint32(header.data() + (pcapng ? 4 : 8), swapped);
    const bool plausible = pcapng ? length >= 12 && length <= (16 << 20) : length <= 262144;
    const std::int64_t recordSize = pcapng ? length : 16 + length;
    return plausible && recordSize > left ? left : 0;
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
    // Where the last whole record ended, to tell a capture cut short from a broken one.
    long wholeUpTo = std::ftell(pcap_file(capture.get()));
    int rc;
    while ((rc = pcap_next_ex(capture.get(), &header, &data)) == 1) {
        wholeUpTo = std::ftell(pcap_file(capture.get()));
        ++counts.packets;
        const auto packet = decodePacket(linkType, data, header->caplen);
        if (!packet) {
            ++counts.skipped;
            continue;
        }
        flows.add(wallClockOf(header->ts.tv_sec, options.localTime), *packet);
    }
    if (rc == PCAP_ERROR) {
        // A capture whose writer was killed ends inside its last packet: the whole packets
        // count, the cut one does not. Anything else wrong is an error of the whole file.
        const bool pcapng = pcap_major_version(capture.get()) != 2;
        counts.bytesCut =
            bytesCutAtTheEnd(path, wholeUpTo, pcapng, pcap_is_swapped(capture.get()) == 1);
        if (counts.bytesCut == 0)
            throw FlowImportError(path + ": " + pcap_geterr(capture.get()));
    }
    flows.finish();
    return counts;
}

}  // namespace flowstore
