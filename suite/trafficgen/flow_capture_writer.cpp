/*
 * Turns flow records into a libpcap file by keeping each unfinished flow on a min-heap keyed by
 * its next packet's due time and writing packets in due order. add() sizes a flow's packets, picks
 * its source port, writes every packet due up to the new flow's start and only then queues the new
 * flow; because flows arrive in start order, the file's timestamps never decrease. Records pass
 * through a 1 MiB buffer before fwrite. finish() drains the heap, flushes and closes; without it
 * the destructor closes the file with pending packets and buffered bytes unwritten.
 */
#include "suite/trafficgen/flow_capture_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <queue>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "suite/flow/protocol_names.h"
#include "suite/flow/stamp.h"

namespace flowstore {
namespace {

constexpr std::int64_t kMicros = 1000000;
// The IPv4 total-length field is 16 bits, so no packet carries more than this.
constexpr std::int64_t kMaxIpBytes = 65535;
// Above the largest frame stored, 14 + 20 + 20 = 54 bytes.
constexpr std::uint32_t kSnapLength = 96;
// A flow's packets are at most this far apart, well inside any importer's idle timeout.
constexpr std::int64_t kMaxGapSeconds = 30;
// A flow's endpoints stay taken this long after its last packet, past the usual 60 s
// idle timeout, so that the next flow of the same endpoints is a flow of its own.
constexpr std::int64_t kTakenAfterSeconds = 61;
// Ports 49152 to 65535, the dynamic range.
constexpr int kFirstEphemeralPort = 49152;
constexpr int kEphemeralPorts = 16384;

// One flow's packets still to be written; the next one is due at `dueMicros`.
struct Pending {
    // Wall-clock microseconds at which packet `index` is due; the heap orders by it.
    std::int64_t dueMicros;
    std::int64_t startMicros, spanMicros;
    // bytesBase is bytes / count and bytesExtra is bytes % count, so the packets' IP lengths add
    // up to the flow's bytes exactly.
    std::int64_t bytesBase;
    std::uint32_t index, count, bytesExtra;  // the first bytesExtra packets carry one more
    std::uint32_t source, destination;
    std::uint16_t sourcePort, destinationPort;
    std::uint8_t protocol;

    // With std::greater<> this turns the priority queue into a min-heap whose top() is the
    // earliest due packet.
    bool operator>(const Pending& other) const { return dueMicros > other.dueMicros; }
};

// A flow's five-tuple: addresses holds the source in the high 32 bits and the destination in the
// low 32; rest holds protocol << 32 | destination port << 16 | source port.
struct Endpoints {
    std::uint64_t addresses;
    std::uint64_t rest;  // protocol, ports
    bool operator==(const Endpoints&) const = default;
};
struct EndpointsHash {
    std::size_t operator()(const Endpoints& e) const {
        return std::hash<std::uint64_t>{}(e.addresses * 0x9e3779b97f4a7c15ull ^ e.rest);
    }
};

// TCP without options takes 20 bytes; UDP and the ICMP echo header take 8.
std::size_t transportHeaderLength(int protocol) {
    return protocol == kTcp ? 20 : 8;
}

}  // namespace

struct FlowCaptureWriter::State {
    std::string path;
    std::FILE* file = nullptr;
    bool localTime = true;
    std::vector<unsigned char> buffer;
    std::priority_queue<Pending, std::vector<Pending>, std::greater<>> pending;
    // An entry whose time is before a new flow's start no longer blocks that five-tuple's source
    // port.
    std::unordered_map<Endpoints, std::int64_t, EndpointsHash> takenUntil;  // wall seconds
    // zoneHour is the wall-clock hour zoneOffset was last computed for; INT64_MIN forces the first
    // computation.
    std::int64_t zoneHour = INT64_MIN, zoneOffset = 0;
    std::int64_t lastMicros = INT64_MIN;
    Packets split = Packets::Fewest;
    // Each source's next counter value; the port is 49152 + counter % 16384.
    std::unordered_map<std::uint32_t, std::uint32_t> nextPorts;  // by source address
    std::uint16_t ipId = 0;
    std::int64_t packets = 0;
    std::int64_t added = 0;

    void put(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        buffer.insert(buffer.end(), bytes, bytes + size);
        // Flushes at 1 MiB; no single put exceeds 54 bytes, so the 2 MiB the constructor reserves
        // is never outgrown.
        if (buffer.size() >= (1u << 20))
            flush();
    }

    void flush() {
        // On failure the buffer is kept and the error, with errno's text, is thrown.
        if (!buffer.empty() && std::fwrite(buffer.data(), 1, buffer.size(), file) != buffer.size())
            throw std::runtime_error(path + ": write failed: " + std::strerror(errno));
        buffer.clear();
    }

    // Epoch microseconds of a wall-clock moment, never earlier than the packet before.
    std::int64_t epochMicros(std::int64_t wallMicros) {
        // The offset is recomputed once per wall-clock hour; with localTime false it stays 0 and
        // epoch equals wall time.
        const std::int64_t second = wallMicros / kMicros;
        if (localTime && second / 3600 != zoneHour) {
            zoneHour = second / 3600;
            // Two rounds: the first measures wallClockOf(e) - e at the epoch the previous offset
            // gives, the second at the epoch that new offset gives, so a changed offset is
            // measured where it applies.
            const std::int64_t guess = second - zoneOffset;
            zoneOffset = wallClockOf(guess, true) - guess;
            const std::int64_t again = second - zoneOffset;
            zoneOffset = wallClockOf(again, true) - again;
        }
        // A wall time mapped with a larger offset can land before the previous packet; lastMicros
        // 1000 with wall minus offset 900 still returns 1000.
        lastMicros = std::max(lastMicros, wallMicros - zoneOffset * kMicros);
        return lastMicros;
    }

    void writePacket(const Pending& p) {
        // The first bytesExtra packets carry one byte more: 100001 bytes in 2 packets gives 50001,
        // then 50000.
        const std::int64_t ipBytes = p.bytesBase + (p.index < p.bytesExtra ? 1 : 0);
        const std::size_t headers = 20 + transportHeaderLength(p.protocol);
        // The initializer fills the 14-byte Ethernet header; every later byte not set below stays
        // zero, including the checksum field while the sum is taken.
        unsigned char frame[14 + 20 + 20] = {0x02, 0, 0, 0, 0, 0x02, 0x02, 0, 0, 0, 0, 0x01, 0x08};
        unsigned char* ip = frame + 14;
        auto be16 = [](unsigned char* at, unsigned v) {
            at[0] = static_cast<unsigned char>(v >> 8);
            at[1] = static_cast<unsigned char>(v);
        };
        auto be32 = [&](unsigned char* at, std::uint32_t v) {
            be16(at, v >> 16);
            be16(at + 2, v & 0xffff);
        };
        ip[0] = 0x45;
        be16(ip + 2, static_cast<unsigned>(ipBytes));
        // The identification counts up over all packets of all flows and wraps at 65536.
        be16(ip + 4, ipId++);
        ip[6] = 0x40;  // don't fragment
        ip[8] = 64;
        ip[9] = p.protocol;
        be32(ip + 12, p.source);
        be32(ip + 16, p.destination);
        // One's-complement sum of the ten header words; the second fold takes in a carry the first
        // fold can produce.
        std::uint32_t sum = 0;
        for (int i = 0; i < 20; i += 2)
            sum += static_cast<std::uint32_t>(ip[i] << 8 | ip[i + 1]);
        sum = (sum & 0xffff) + (sum >> 16);
        sum = (sum & 0xffff) + (sum >> 16);
        be16(ip + 10, ~sum & 0xffff);
        unsigned char* l4 = ip + 20;
        // An echo request whose identifier is the flow's source port and whose sequence is the low
        // 16 bits of the packet index.
        if (p.protocol == kIcmp) {
            l4[0] = 8;  // echo request
            be16(l4 + 4, p.sourcePort);
            be16(l4 + 6, p.index & 0xffff);
        } else {
            be16(l4, p.sourcePort);
            be16(l4 + 2, p.destinationPort);
            if (p.protocol == kTcp) {
                // The sequence number is the packet index; 0x50 gives a header of 5 words.
                be32(l4 + 4, p.index);
                l4[12] = 0x50;
                l4[13] = p.index == 0 ? 0x02 : 0x10;  // SYN, then ACK
                be16(l4 + 14, 0xffff);
            } else {
                // UDP length is the IP length minus the 20-byte IP header.
                be16(l4 + 4, static_cast<unsigned>(ipBytes - 20));
            }
        }
        // Packets spread evenly from start to end with the same formula writeUntil uses, so a
        // packet's time equals its due time: start 100 s, span 30 s, 4 packets puts packet 2 at
        // 120 s.
        const std::int64_t wall =
            p.startMicros + (p.count > 1 ? p.spanMicros * p.index / (p.count - 1) : 0);
        const std::int64_t at = epochMicros(wall);
        // Only headers are stored, 54 bytes for TCP and 42 for UDP or ICMP, while the original
        // length gives the full 14 + IP length.
        const std::uint32_t captured = static_cast<std::uint32_t>(14 + headers);
        // A pcap record header in native byte order: seconds, microseconds, stored length,
        // original length.
        const std::uint32_t record[4] = {static_cast<std::uint32_t>(at / kMicros),
                                         static_cast<std::uint32_t>(at % kMicros), captured,
                                         static_cast<std::uint32_t>(14 + ipBytes)};
        put(record, sizeof record);
        put(frame, captured);
        ++packets;
    }

    // Writes the packets due before `wallMicros`.
    void writeUntil(std::int64_t wallMicros) {
        // Strictly before, so a call with t + 1 writes everything due at or before t.
        while (!pending.empty() && pending.top().dueMicros < wallMicros) {
            Pending p = pending.top();
            pending.pop();
            writePacket(p);
            // Requeues the flow for its next packet; count - 1 is at least 1 here because 1 <=
            // index < count.
            if (++p.index < p.count) {
                p.dueMicros = p.startMicros + p.spanMicros * p.index / (p.count - 1);
                pending.push(p);
            }
        }
    }

    std::uint16_t sourcePortFor(const FlowRecord& flow) {
        // The source port fills the low 16 bits of rest in the loop below.
        Endpoints key{std::uint64_t{flow.sourceAddress} << 32 | flow.destinationAddress, 0};
        const std::uint64_t service =
            std::uint64_t(flow.protocol) << 32 | std::uint64_t(flow.destinationPort) << 16;
        // Forget the endpoints that are long free, now and then.
        if (++added % 65536 == 0)
            std::erase_if(takenUntil, [&](const auto& e) { return e.second < flow.startTime; });
        // Each source counts from a port of its own, as hosts that started at different times do.
        const auto next =
            nextPorts
                .try_emplace(flow.sourceAddress,
                             static_cast<std::uint32_t>(EndpointsHash{}({flow.sourceAddress, 0})))
                .first;
        std::uint16_t port = 0;
        // Tries each of the 16384 ports at most once and takes the first whose five-tuple is
        // unknown or freed before the start; if all are taken, the last port tried is used.
        for (int tries = 0; tries < kEphemeralPorts; ++tries) {
            port =
                static_cast<std::uint16_t>(kFirstEphemeralPort + next->second++ % kEphemeralPorts);
            key.rest = service | port;
            const auto it = takenUntil.find(key);
            if (it == takenUntil.end() || it->second < flow.startTime)
                break;
        }
        // Blocks this five-tuple until 61 s after the flow's end.
        takenUntil[key] = flow.endTime + kTakenAfterSeconds;
        return port;
    }
};

FlowCaptureWriter::FlowCaptureWriter(const std::string& path, Packets packets, bool localTime)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.path = path;
    s.split = packets;
    s.localTime = localTime;
    s.file = std::fopen(path.c_str(), "wb");
    if (!s.file)
        throw std::runtime_error(path + ": cannot write: " + std::strerror(errno));
    s.buffer.reserve(1u << 21);
    // Microsecond timestamps in this machine's byte order, Ethernet frames.
    const std::uint32_t header[6] = {0xa1b2c3d4u, 2u | 4u << 16, 0, 0, kSnapLength, 1};
    s.put(header, sizeof header);
}

FlowCaptureWriter::~FlowCaptureWriter() {
    if (state_->file)
        std::fclose(state_->file);
}

void FlowCaptureWriter::add(const FlowRecord& flow) {
    State& s = *state_;
    const std::int64_t headers =
        20 + static_cast<std::int64_t>(transportHeaderLength(flow.protocol));
    // Every packet needs its headers, so a flow counts at least their length.
    const std::int64_t bytes = std::max(flow.bytes, headers);
    const std::int64_t seconds = std::max<std::int64_t>(flow.endTime - flow.startTime, 0);
    // ceil(bytes / 65535): a 200000-byte TCP flow needs 4.
    std::int64_t count = (bytes + kMaxIpBytes - 1) / kMaxIpBytes;
    if (s.split == Packets::AsCounted)
        count = std::max(count, flow.packets);
    // Multi-packet flows get seconds / 30 + 1 packets at least: a flow of 90 s gets 4, spaced 30 s
    // apart.
    if (count > 1)
        count = std::max<std::int64_t>(count, seconds / kMaxGapSeconds + 1);
    // Each packet must hold its headers: a UDP flow counted as 3 packets but 40 bytes becomes 1
    // packet (40 / 28); bytes >= headers keeps count at least 1.
    count = std::min(count, bytes / headers);

    Pending p{};
    p.startMicros = flow.startTime * kMicros;
    p.dueMicros = p.startMicros;
    p.spanMicros = seconds * kMicros;
    p.count = static_cast<std::uint32_t>(count);
    p.bytesBase = bytes / count;
    p.bytesExtra = static_cast<std::uint32_t>(bytes % count);
    p.source = flow.sourceAddress;
    p.destination = flow.destinationAddress;
    p.protocol = static_cast<std::uint8_t>(flow.protocol);
    p.destinationPort = static_cast<std::uint16_t>(flow.destinationPort);
    p.sourcePort = s.sourcePortFor(flow);
    // Packets due at or before this start go out first; later flows start no earlier, so the file
    // stays in time order.
    s.writeUntil(p.startMicros + 1);
    s.pending.push(p);
}

void FlowCaptureWriter::finish() {
    State& s = *state_;
    // INT64_MAX is above every due time, so this drains the heap.
    s.writeUntil(INT64_MAX);
    s.flush();
    // The pointer is cleared so the destructor does not close the file again.
    std::FILE* file = std::exchange(s.file, nullptr);
    if (std::fclose(file) != 0)
        throw std::runtime_error(s.path + ": write failed: " + std::strerror(errno));
}

// Packets written so far, including those still in the buffer.
std::int64_t FlowCaptureWriter::packets() const {
    return state_->packets;
}

}  // namespace flowstore
