// The information elements the decoder reads, by their names in IANA's IPFIX registry
// (NetFlow v9 numbers its field types the same way for these). A template names each field
// of its records by one of these numbers; every other field is skipped.
#pragma once

#include <cstdint>

namespace flowcollect {

enum class InformationElement : std::uint16_t {
    octetDeltaCount = 1,
    packetDeltaCount = 2,
    protocolIdentifier = 4,
    sourceTransportPort = 7,
    sourceIPv4Address = 8,
    ingressInterface = 10,
    destinationTransportPort = 11,
    destinationIPv4Address = 12,
    flowEndSysUpTime = 21,
    flowStartSysUpTime = 22,
    postOctetDeltaCount = 23,   // NetFlow v9 OUT_BYTES
    postPacketDeltaCount = 24,  // NetFlow v9 OUT_PKTS
    sourceIPv6Address = 27,
    destinationIPv6Address = 28,
    samplingInterval = 34,
    samplerRandomInterval = 50,
    octetTotalCount = 85,
    packetTotalCount = 86,
    flowStartSeconds = 150,
    flowEndSeconds = 151,
    flowStartMilliseconds = 152,
    flowEndMilliseconds = 153,
    flowStartMicroseconds = 154,
    flowEndMicroseconds = 155,
    flowStartNanoseconds = 156,
    flowEndNanoseconds = 157,
    systemInitTimeMilliseconds = 160,
    samplingPacketInterval = 305,
    samplingPacketSpace = 306,
};

}  // namespace flowcollect
