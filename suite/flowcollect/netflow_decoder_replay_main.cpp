// Replays datagram files through the NetFlow/IPFIX decoder, in the order
// given, with one decoder (templates carry over), and prints what each one
// gives, for looking at a saved export. Records are checked against this
// machine's clock, as the collector checks them.
//
// usage: netflow_decoder_replay FILE...
#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "suite/collector/netflow_decoder.h"
#include "suite/flow/ipv4_address.h"
#include "suite/flow/ipv6_address.h"

int main(int argc, char** argv) {
    flowcollect::NetflowDecoder decoder;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::cerr << argv[i] << ": cannot open\n";
            return 1;
        }
        const std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(in), {}};
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        const auto result = decoder.decode("192.0.2.1", data.data(), data.size(), now);
        std::cout << argv[i] << ": " << result.flows.size() << " flows, "
                  << result.unknownTemplateSets << " unknown template sets, "
                  << result.refusedCounts + result.refusedTimes << " records refused"
                  << (result.refusal.empty() ? "" : " (" + result.refusal + ")")
                  << (result.error.empty() ? "" : ", datagram refused: " + result.error) << "\n";
        for (const auto& f : result.flows) {
            const auto& s = f.summary;
            const auto& p = s.endpoints;
            auto address = [&](bool source) {
                return p.ipv6 ? flowstore::formatIpv6(source ? p.source6 : p.destination6)
                              : flowstore::formatIpv4(source ? p.source : p.destination);
            };
            std::cout << "  " << s.firstMs << " " << s.lastMs << " if" << f.inputInterface << " "
                      << address(true) << ":" << p.sourcePort << " > " << address(false) << ":"
                      << p.destinationPort << " proto " << p.protocol << " " << s.packets
                      << " packets " << s.bytes << " bytes\n";
        }
    }
    return 0;
}
