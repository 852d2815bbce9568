/*
 * Builds NetFlow v5, v9 and IPFIX datagrams byte by byte, big-endian, in one reused buffer `out_`.
 * `templates()` and `data()` each clear the buffer and write a header (`header()` for v9 and
 * IPFIX, written inline for v5). They then add either the template set or one data set built by
 * `record()`, pad v9 sets, and let `finish()` fill in the IPFIX length. The returned reference
 * stays valid only until the next call. `datagrams_` and `flows_` last across calls as sequence
 * numbers, so datagrams must be built in the order they are sent.
 */
#include "bench/flowcollect/export_writer.h"

#include <stdexcept>

namespace flowreplay {
namespace {

// Data sets name this id, so a collector can decode them only after it has seen the template
// datagram that defines it.
constexpr std::uint16_t kTemplateId = 256;
// Each flow ends this long before its datagram is sent.
constexpr std::int64_t kEndedBeforeMs = 500;

// (element, length): addresses, ports, protocol, packets, bytes, start, end, interface.
struct Field {
    std::uint16_t element, length;
};
// The per-record lengths add up to 31 bytes for v9 and 41 for IPFIX, which are `kV9Record` and
// `kIpfixRecord`. IPFIX widens the times to 8-byte absolute milliseconds and the interface to 4
// bytes.
constexpr Field kV9Fields[] = {{8, 4}, {12, 4}, {7, 2},  {11, 2}, {4, 1},
                               {2, 4}, {1, 4},  {22, 4}, {21, 4}, {10, 2}};
constexpr Field kIpfixFields[] = {{8, 4}, {12, 4}, {7, 2},   {11, 2},  {4, 1},
                                  {2, 4}, {1, 4},  {152, 8}, {153, 8}, {10, 4}};
constexpr int kV9Record = 31, kIpfixRecord = 41;

// Appends the low `n` bytes of `v`, most significant byte first, so `put(b, 0x0102, 2)` adds 01
// 02.
void put(ExportWriter::Bytes& b, std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Same byte order as `put`, but overwrites bytes already in the buffer, so `at + n` must not pass
// its size.
void putAt(ExportWriter::Bytes& b, std::size_t at, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * (n - 1 - i)));
}

}  // namespace

// Matches exactly and is case-sensitive; any other name, "V5" included, throws `invalid_argument`.
ExportProtocol parseProtocol(const std::string& name) {
    if (name == "v5")
        return ExportProtocol::V5;
    if (name == "v9")
        return ExportProtocol::V9;
    if (name == "ipfix")
        return ExportProtocol::Ipfix;
    throw std::invalid_argument("unknown protocol " + name + " (v5, v9, ipfix)");
}

// Sizes datagrams to about 1400 bytes after headers. For v9, a 20-byte header plus a 4-byte set
// header leaves 1376 bytes, which fits 44 records (1364 bytes). For IPFIX, a 16-byte header plus a
// 4-byte set header leaves 1380 bytes, which fits 33 records.
ExportWriter::ExportWriter(ExportProtocol protocol, std::int64_t bootMs)
    : protocol_(protocol),
      bootMs_(bootMs),
      records_(protocol == ExportProtocol::V5   ? 30
               : protocol == ExportProtocol::V9 ? (1400 - 24) / kV9Record
                                                : (1400 - 20) / kIpfixRecord) {}

void ExportWriter::header(int sets, std::int64_t nowMs) {
    out_.clear();
    // The uptime is truncated to 32 bits, so it wraps every 2^32 ms (about 49.7 days) after
    // `bootMs_`.
    const auto uptime = static_cast<std::uint32_t>(nowMs - bootMs_);
    const auto seconds = static_cast<std::uint32_t>(nowMs / 1000);
    if (protocol_ == ExportProtocol::V9) {
        put(out_, 9, 2);
        put(out_, static_cast<std::uint64_t>(sets), 2);
        put(out_, uptime, 4);
        put(out_, seconds, 4);
        put(out_, datagrams_, 4);
        put(out_, 0, 4);  // source id
    } else {
        put(out_, 10, 2);
        put(out_, 0, 2);  // length, at the end
        put(out_, seconds, 4);
        // IPFIX's sequence number counts data records sent before this message, so a template
        // datagram leaves it unchanged.
        put(out_, flows_, 4);
        put(out_, 1, 4);  // observation domain
    }
    // Incremented for every v9 or IPFIX header, template datagrams included, but only v9 writes
    // it.
    ++datagrams_;
}

// v9 sets end on a 32-bit boundary.
int ExportWriter::padding(int count) const {
    // For example, 3 records make 93 bytes, and 93 % 4 is 1, so 3 zero bytes follow. 44 records
    // make 1364 bytes, which needs none.
    return protocol_ == ExportProtocol::V9 ? (4 - (kV9Record * count) % 4) % 4 : 0;
}

// The IPFIX length covers the whole message, so it can only be written once everything else is in
// `out_`.
void ExportWriter::finish() {
    if (protocol_ == ExportProtocol::Ipfix)
        putAt(out_, 2, out_.size(), 2);
}

const ExportWriter::Bytes& ExportWriter::templates(std::int64_t nowMs) {
    header(1, nowMs);
    const bool v9 = protocol_ == ExportProtocol::V9;
    // Both field tables have the same count, so the v9 size serves IPFIX too.
    const std::size_t fields = std::size(kV9Fields);
    put(out_, v9 ? 0 : 2, 2);  // template set
    // The set length: 4 for the set header, 4 for the template id and field count, and 4 per
    // field, which is 48 for 10 fields.
    put(out_, 4 + 4 + 4 * fields, 2);
    put(out_, kTemplateId, 2);
    put(out_, fields, 2);
    for (std::size_t i = 0; i < fields; ++i) {
        const Field& f = v9 ? kV9Fields[i] : kIpfixFields[i];
        put(out_, f.element, 2);
        put(out_, f.length, 2);
    }
    finish();
    return out_;
}

void ExportWriter::record(const ReplayedFlow& f, std::int64_t nowMs) {
    // A flow lasting 2000 ms sent at `nowMs` 10000 ends at 9500 and starts at 7500.
    const std::int64_t lastMs = nowMs - kEndedBeforeMs;
    const std::int64_t firstMs = lastMs - f.durationMs;
    if (protocol_ == ExportProtocol::V5) {
        put(out_, f.source, 4);
        put(out_, f.destination, 4);
        put(out_, 0, 4);  // next hop
        put(out_, 1, 2);  // input
        put(out_, 2, 2);  // output
        put(out_, f.packets, 4);
        put(out_, f.bytes, 4);
        // v5 and v9 give times as milliseconds since `bootMs_`, like the header's uptime. IPFIX
        // gives them as wall-clock milliseconds.
        put(out_, static_cast<std::uint32_t>(firstMs - bootMs_), 4);
        put(out_, static_cast<std::uint32_t>(lastMs - bootMs_), 4);
        put(out_, static_cast<std::uint64_t>(f.sourcePort), 2);
        put(out_, static_cast<std::uint64_t>(f.destinationPort), 2);
        put(out_, 0, 1);
        put(out_, f.protocol == 6 ? 0x1b : 0, 1);  // TCP flags
        put(out_, static_cast<std::uint64_t>(f.protocol), 1);
        put(out_, 0, 1);  // type of service
        put(out_, 0, 4);  // autonomous systems
        put(out_, 0, 4);  // masks, padding
        return;
    }
    put(out_, f.source, 4);
    put(out_, f.destination, 4);
    put(out_, static_cast<std::uint64_t>(f.sourcePort), 2);
    put(out_, static_cast<std::uint64_t>(f.destinationPort), 2);
    put(out_, static_cast<std::uint64_t>(f.protocol), 1);
    put(out_, f.packets, 4);
    put(out_, f.bytes, 4);
    if (protocol_ == ExportProtocol::V9) {
        put(out_, static_cast<std::uint32_t>(firstMs - bootMs_), 4);
        put(out_, static_cast<std::uint32_t>(lastMs - bootMs_), 4);
        put(out_, 1, 2);
    } else {
        put(out_, static_cast<std::uint64_t>(firstMs), 8);
        put(out_, static_cast<std::uint64_t>(lastMs), 8);
        put(out_, 1, 4);
    }
}

const ExportWriter::Bytes& ExportWriter::data(const ReplayedFlow* flows, int count,
                                              std::int64_t nowMs) {
    // The v5 header is 24 bytes and each record 48, with no sets, templates or padding. Its
    // sequence field is `flows_`, taken before this batch is added.
    if (protocol_ == ExportProtocol::V5) {
        out_.clear();
        put(out_, 5, 2);
        put(out_, static_cast<std::uint64_t>(count), 2);
        put(out_, static_cast<std::uint32_t>(nowMs - bootMs_), 4);
        put(out_, static_cast<std::uint64_t>(nowMs / 1000), 4);
        put(out_, static_cast<std::uint64_t>(nowMs % 1000) * 1000000, 4);
        put(out_, flows_, 4);
        put(out_, 0, 4);  // engine, sampling
    } else {
        header(1, nowMs);
        put(out_, kTemplateId, 2);
        const int recordBytes = protocol_ == ExportProtocol::V9 ? kV9Record : kIpfixRecord;
        // The set length includes its own 4-byte header and the padding added after the records.
        put(out_, static_cast<std::uint64_t>(4 + recordBytes * count + padding(count)), 2);
    }
    for (int i = 0; i < count; ++i)
        record(flows[i], nowMs);
    out_.resize(out_.size() + static_cast<std::size_t>(padding(count)), 0);
    // Added only after the header has used the old value.
    flows_ += static_cast<std::uint32_t>(count);
    finish();
    return out_;
}

}  // namespace flowreplay
