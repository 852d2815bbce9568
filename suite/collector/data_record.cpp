/*
 * Fills a DataRecord field by field from decoded template elements, and works out the sampling
 * rate afterwards. Times arrive as seconds, milliseconds or NTP timestamps and are all brought to
 * milliseconds, saturating at the largest int64 instead of overflowing. Elements the switch does
 * not name leave the record as it was.
 */
#include "suite/collector/data_record.h"

#include <algorithm>
#include <limits>

#include "suite/collector/datagram_reader.h"

namespace flowcollect {
namespace {

constexpr std::int64_t kNtpToUnixSeconds = 2208988800;

constexpr std::int64_t kLatest = std::numeric_limits<std::int64_t>::max();

// Saturates: any uint64 above the int64 maximum becomes kLatest.
std::int64_t milliseconds(std::uint64_t ms) {
    return ms > static_cast<std::uint64_t>(kLatest) ? kLatest : static_cast<std::int64_t>(ms);
}

std::int64_t fromSeconds(std::uint64_t seconds) {
    // Seconds above kLatest/1000 would overflow when multiplied, so they saturate; 5 seconds
    // becomes 5000.
    return seconds > static_cast<std::uint64_t>(kLatest / 1000)
               ? kLatest
               : static_cast<std::int64_t>(seconds) * 1000;
}

std::int64_t ntpMilliseconds(std::uint64_t ntp) {
    // The high 32 bits are seconds from the NTP epoch, shifted to Unix by kNtpToUnixSeconds; the
    // low 32 bits are a binary fraction, so 0x80000000 gives 500 ms.
    const auto seconds = static_cast<std::int64_t>(ntp >> 32) - kNtpToUnixSeconds;
    const auto fraction = static_cast<std::int64_t>(((ntp & 0xffffffffu) * 1000) >> 32);
    return seconds * 1000 + fraction;
}

}  // namespace

void DataRecord::set(InformationElement element, const std::uint8_t* p, std::size_t length) {
    using E = InformationElement;
    // One value is read for every element, but the IPv6 cases copy the raw bytes instead of using
    // it.
    const std::uint64_t v = readUnsigned(p, length);
    switch (element) {
        case E::octetDeltaCount:
            bytes = v;
            break;
        case E::packetDeltaCount:
            packets = v;
            break;
        case E::protocolIdentifier:
            endpoints.protocol = static_cast<int>(v & 0xff);
            break;
        case E::sourceTransportPort:
            endpoints.sourcePort = static_cast<int>(v & 0xffff);
            break;
        case E::sourceIPv4Address:
            endpoints.source = static_cast<std::uint32_t>(v);
            // haveV4 is set only by a 4-byte source field; the destination field does not change
            // it.
            haveV4 = length == 4;
            break;
        case E::ingressInterface:
            inputInterface = static_cast<std::uint32_t>(v);
            break;
        case E::destinationTransportPort:
            endpoints.destinationPort = static_cast<int>(v & 0xffff);
            break;
        case E::destinationIPv4Address:
            endpoints.destination = static_cast<std::uint32_t>(v);
            break;
        case E::flowEndSysUpTime:
            lastUptime = v;
            break;
        case E::flowStartSysUpTime:
            firstUptime = v;
            break;
        case E::postOctetDeltaCount:
            outBytes = v;
            break;
        case E::postPacketDeltaCount:
            outPackets = v;
            break;
        case E::sourceIPv6Address:
        case E::destinationIPv6Address:
            // An address of any other length is ignored and leaves haveV6 as it was.
            if (length == 16) {
                auto& a =
                    element == E::sourceIPv6Address ? endpoints.source6 : endpoints.destination6;
                std::copy(p, p + 16, a.begin());
                haveV6 = true;
            }
            break;
        case E::samplingInterval:
        case E::samplerRandomInterval:
            // Zero leaves the rate as it was; larger values are capped at 2^30.
            if (v > 0)
                samplingRate = static_cast<std::int64_t>(std::min<std::uint64_t>(v, 1u << 30));
            break;
        case E::octetTotalCount:
            totalBytes = v;
            break;
        case E::packetTotalCount:
            totalPackets = v;
            break;
        case E::flowStartSeconds:
            firstMs = fromSeconds(v);
            break;
        case E::flowEndSeconds:
            lastMs = fromSeconds(v);
            break;
        case E::flowStartMilliseconds:
            firstMs = milliseconds(v);
            break;
        case E::flowEndMilliseconds:
            lastMs = milliseconds(v);
            break;
        case E::flowStartMicroseconds:
        case E::flowStartNanoseconds:
            // The microsecond and nanosecond elements are both read as NTP-format timestamps.
            firstMs = ntpMilliseconds(v);
            break;
        case E::flowEndMicroseconds:
        case E::flowEndNanoseconds:
            lastMs = ntpMilliseconds(v);
            break;
        case E::systemInitTimeMilliseconds:
            systemInitMs = milliseconds(v);
            break;
        case E::samplingPacketInterval:
            samplingInterval = v;
            break;
        case E::samplingPacketSpace:
            samplingSpace = v;
            break;
    }
}

std::optional<std::int64_t> DataRecord::rate() const {
    // The interval/space pair wins when both values are below 2^30 and the interval is non-zero: 1
    // sampled and 99 skipped gives (1+99)/1 = 100. Otherwise the single-element rate is returned
    // as it stands.
    if (samplingInterval > 0 && samplingInterval < (1u << 30) && samplingSpace < (1u << 30))
        return static_cast<std::int64_t>((samplingInterval + samplingSpace) / samplingInterval);
    return samplingRate;
}

}  // namespace flowcollect
