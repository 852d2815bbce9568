// What one data record of a v9 or IPFIX template says: its fields, by information element,
// as they come; a field the record does not carry stays unset. Options records use the same
// fields for the sampling rate and the exporter's boot time they announce.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "suite/collector/information_element.h"
#include "suite/flowassembly/packet_decoder.h"

namespace flowcollect {

struct DataRecord {
    std::optional<std::uint64_t> bytes, packets, totalBytes, totalPackets, outBytes, outPackets;
    std::optional<std::uint64_t> firstUptime, lastUptime;
    std::optional<std::int64_t> firstMs, lastMs;  // UTC; past the range: the largest time
    std::optional<std::int64_t> samplingRate, systemInitMs;
    std::uint64_t samplingInterval = 0, samplingSpace = 0;
    flowstore::PacketInfo endpoints;
    bool haveV4 = false, haveV6 = false;
    std::uint32_t inputInterface = 0;

    // Takes one field of `length` bytes at `p`; fields the decoder does not read are ignored.
    void set(InformationElement element, const std::uint8_t* p, std::size_t length);

    // The sampling rate the record announces: 1 in N packets counted.
    std::optional<std::int64_t> rate() const;
};

}  // namespace flowcollect
