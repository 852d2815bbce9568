/*
 * Decodes a NetFlow v5 datagram: checks the header against the datagram size, reads the export
 * clock and sampling rate, then turns each fixed 48-byte record into an ExportedFlow timed
 * relative to the export and hands it to admitFlow with the result. The returned header carries
 * the sequence and engine for the caller's sequence check.
 */
#include "suite/collector/netflow_v5.h"

#include "suite/collector/exported_values.h"

namespace flowcollect {
namespace {

constexpr std::size_t kHeader = 24, kRecord = 48, kMaxRecords = 30;

}  // namespace

NetflowV5Header decodeNetflowV5(const DatagramReader& r, std::int64_t nowMs, DecodeResult& result) {
    const std::size_t size = r.size();
    if (size < kHeader)
        throw BadDatagram("a NetFlow v5 header needs 24 bytes, the datagram has " +
                          std::to_string(size));
    const auto count = r.number(2, 2);
    // A count of zero is refused too; 2 records need 24 + 2·48 = 120 bytes, so a 72-byte datagram
    // is refused.
    if (count == 0 || count > kMaxRecords || kHeader + count * kRecord > size)
        throw BadDatagram("NetFlow v5 header announces " + std::to_string(count) +
                          " records in a datagram of " + std::to_string(size) + " bytes");
    const auto uptime = static_cast<std::uint32_t>(r.number(4, 4));
    // Milliseconds from the header's seconds and nanoseconds fields.
    const auto exportMs = static_cast<std::int64_t>(r.number(8, 4)) * 1000 +
                          static_cast<std::int64_t>(r.number(12, 4)) / 1000000;
    const NetflowV5Header header{static_cast<std::uint32_t>(r.number(16, 4)),
                                 static_cast<std::uint32_t>(r.number(20, 2)), count};
    // The top two bits are dropped, so 0x4000 | 10 gives a rate of 10; 0 and 1 both mean every
    // packet.
    const auto sampling = static_cast<std::int64_t>(r.number(22, 2) & 0x3fff);
    const std::int64_t rate = sampling > 1 ? sampling : 1;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = kHeader + i * kRecord;
        ExportedFlow f;
        auto& s = f.summary;
        s.endpoints.source = static_cast<std::uint32_t>(r.number(at, 4));
        s.endpoints.destination = static_cast<std::uint32_t>(r.number(at + 4, 4));
        f.inputInterface = static_cast<std::uint32_t>(r.number(at + 12, 2));
        s.firstMs = exportMs + uptimeOffset(uptime, r.number(at + 24, 4));
        s.lastMs = exportMs + uptimeOffset(uptime, r.number(at + 28, 4));
        s.endpoints.sourcePort = static_cast<int>(r.number(at + 32, 2));
        s.endpoints.destinationPort = static_cast<int>(r.number(at + 34, 2));
        s.endpoints.protocol = static_cast<int>(r.number(at + 38, 1));
        clearPortsWithoutMeaning(s.endpoints);
        // Packets and bytes go in raw beside the rate, so admitFlow does the scaling.
        admitFlow(f, r.number(at + 16, 4), r.number(at + 20, 4), rate, {nowMs, -1}, result);
    }
    return header;
}

}  // namespace flowcollect
