#include "suite/importers/pcap_flow_reader.h"

#include <pcap/pcap.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <vector>

#include "suite/flow/stamp.h"
#include "suite/flowassembly/flow_assembler.h"
#include "suite/flowassembly/packet_decoder.h"
#include "suite/importers/flow_import_error.h"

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

// The store's second of a capture time; the zone's offset is looked up once a minute of
// capture, as zones change their offset only on whole minutes.
class CaptureClock {
  public:
    explicit CaptureClock(bool localTime) : localTime_(localTime) {}
    std::int64_t wallClock(std::int64_t epochSeconds) {
        if (!localTime_)
            return epochSeconds;
        const std::int64_t minute =
            epochSeconds >= 0 ? epochSeconds / 60 : -1 - (-epochSeconds - 1) / 60;
        if (minute != minute_) {
            minute_ = minute;
            offset_ = wallClockOf(epochSeconds, true) - epochSeconds;
        }
        return epochSeconds + offset_;
    }

  private:
    bool localTime_;
    std::int64_t minute_ = INT64_MIN;
    std::int64_t offset_ = 0;
};

class FileDescriptor {
  public:
    explicit FileDescriptor(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY)) {}
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Reads the whole records of a classic pcap file in large blocks, straight to `packet`, and
// returns the offset of the first record it left: the end of the file, or a record libpcap
// is to read (one cut short, longer than the capture's snap length, or broken), so that
// libpcap's handling and messages stay the only ones.
template <class Packet>
long readWholeRecords(const std::string& path, bool swapped, std::uint32_t snapshot,
                      Packet&& packet) {
    constexpr std::size_t kHeader = 16;
    constexpr long kFileHeader = 24;
    FileDescriptor file(path);
    if (file.get() < 0 || ::lseek(file.get(), kFileHeader, SEEK_SET) != kFileHeader)
        return kFileHeader;
    std::vector<unsigned char> buffer(std::size_t{4} << 20);
    std::size_t begin = 0, end = 0;
    long offset = kFileHeader;  // of buffer[begin] in the file
    for (;;) {
        while (end - begin >= kHeader) {
            const unsigned char* record = buffer.data() + begin;
            const std::uint32_t captured = readUint32(record + 8, swapped);
            if (captured > snapshot)
                return offset;
            if (end - begin < kHeader + captured)
                break;
            packet(readUint32(record, swapped), record + kHeader, captured);
            begin += kHeader + captured;
            offset += static_cast<long>(kHeader + captured);
        }
        // Keep the start of the next record and fill up behind it.
        std::memmove(buffer.data(), buffer.data() + begin, end - begin);
        end -= begin;
        begin = 0;
        ssize_t got;
        do
            got = ::read(file.get(), buffer.data() + end, buffer.size() - end);
        while (got < 0 && errno == EINTR);
        if (got <= 0)
            return offset;
        end += static_cast<std::size_t>(got);
    }
}

// True for a classic pcap file (microsecond or nanosecond times, version 2.4).
bool isClassicCapture(const std::string& path, pcap_t* capture) {
    if (pcap_major_version(capture) != 2 || pcap_minor_version(capture) != 4)
        return false;
    std::ifstream in(path, std::ios::binary);
    std::array<unsigned char, 4> magic{};
    if (!in.read(reinterpret_cast<char*>(magic.data()), magic.size()))
        return false;
    const std::uint32_t value = readUint32(magic.data(), pcap_is_swapped(capture) == 1);
    return value == 0xa1b2c3d4u || value == 0xa1b23c4du;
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
    CaptureClock clock(options.localTime);
    auto addPacket = [&](std::int64_t epochSeconds, const std::uint8_t* data, std::size_t size) {
        ++counts.packets;
        const auto packet = decodePacket(linkType, data, size);
        if (!packet) {
            ++counts.skipped;
            return;
        }
        flows.add(clock.wallClock(epochSeconds), *packet);
    };
    // Where the last whole record ended, to tell a capture cut short from a broken one.
    long wholeUpTo = std::ftell(pcap_file(capture.get()));
    if (isClassicCapture(path, capture.get())) {
        // libpcap's reader goes on from the first record this one leaves, if any.
        wholeUpTo =
            readWholeRecords(path, pcap_is_swapped(capture.get()) == 1,
                             static_cast<std::uint32_t>(pcap_snapshot(capture.get())), addPacket);
        if (std::fseek(pcap_file(capture.get()), wholeUpTo, SEEK_SET) != 0)
            throw FlowImportError(path + ": " + std::strerror(errno));
    }
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    int rc;
    while ((rc = pcap_next_ex(capture.get(), &header, &data)) == 1) {
        wholeUpTo = std::ftell(pcap_file(capture.get()));
        addPacket(header->ts.tv_sec, data, header->caplen);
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
