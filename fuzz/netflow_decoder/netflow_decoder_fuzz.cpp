// libFuzzer entry point for the NetFlow/IPFIX decoder: one decoder lives
// across inputs, so templates learned from one datagram meet data of the next.
#include <cstddef>
#include <cstdint>

#include "suite/collector/netflow_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static flowcollect::NetflowDecoder decoder;
    // The first byte picks one of a few exporters, so per-exporter state is exercised.
    const std::string exporter = size > 0 ? "192.0.2." + std::to_string(data[0] % 4) : "none";
    decoder.decode(exporter, data, size);
    return 0;
}
