// Captures and CSV files come from outside: random and damaged input must end
// in a record, a skip or a FlowImportError, never in a read out of bounds
// (which the sanitizers of the test build would report).
#include <pcap/dlt.h>

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "suite/flowassembly/packet_decoder.h"
#include "suite/importers/csv_flow_reader.h"
#include "suite/importers/flow_import_error.h"

namespace flowstore {
namespace {

TEST(OutsideInput, RandomFramesDecodeOrAreSkipped) {
    std::mt19937 random(20261213);
    const int linkTypes[] = {DLT_EN10MB, DLT_LINUX_SLL, DLT_NULL, DLT_LOOP, DLT_RAW, DLT_PPP};
    for (int round = 0; round < 20000; ++round) {
        // Mostly plausible starts (an IPv4 version nibble, an IPv4 ether type) so
        // that the decoder gets past its first checks.
        std::vector<std::uint8_t> frame(random() % 80);
        for (auto& byte : frame)
            byte = static_cast<std::uint8_t>(random());
        const int linkType = linkTypes[random() % std::size(linkTypes)];
        const std::size_t ip = linkType == DLT_EN10MB ? 14 : linkType == DLT_LINUX_SLL ? 16 : 4;
        if (round % 2 && frame.size() > ip + 9) {
            // IPv4, a short header most of the time, first fragment, TCP or UDP mostly.
            frame[ip] = static_cast<std::uint8_t>(0x40 | (random() % 4 ? 5 : frame[ip] & 0x0f));
            frame[ip + 6] &= 0xe0;
            frame[ip + 7] = 0;
            const std::uint8_t protocols[] = {6, 17, 1, frame[ip + 9]};
            frame[ip + 9] = protocols[random() % 4];
            const std::size_t etherType = linkType == DLT_EN10MB ? 12 : 14;
            if (linkType == DLT_EN10MB || linkType == DLT_LINUX_SLL) {
                frame[etherType] = 0x08;
                frame[etherType + 1] = 0x00;
            }
        }
        // The vector holds exactly the frame, so a read past it is caught.
        const auto packet = decodePacket(linkType, frame.data(), frame.size());
        if (packet) {
            EXPECT_GE(packet->ipBytes, 0);
            EXPECT_LE(packet->sourcePort, 65535);
        }
    }
}

TEST(OutsideInput, DamagedCsvLinesReadOrFailWithTheirLine) {
    const std::string good =
        "20261201101500,20261201101502,eth0,10.1.0.7,\"ws, 7\",93.184.216.34,"
        "www.example.com,tcp,443,https,24,18250";
    const std::string alphabet = ",\"0123456789.:- aZ#\r\t\xff";
    std::mt19937 random(7);
    for (int round = 0; round < 5000; ++round) {
        std::string line = good;
        for (int edits = 1 + static_cast<int>(random() % 4); edits > 0; --edits) {
            const std::size_t at = random() % (line.size() + 1);
            switch (random() % 3) {
                case 0:
                    line.insert(at, 1, alphabet[random() % alphabet.size()]);
                    break;
                case 1:
                    if (at < line.size())
                        line.erase(at, 1 + random() % 6);
                    break;
                default:
                    if (at < line.size())
                        line[at] = alphabet[random() % alphabet.size()];
                    break;
            }
        }
        std::istringstream in(good + "\n" + line + "\n");
        CsvFlowReader reader(in, "f.csv");
        ASSERT_TRUE(reader.next());
        try {
            while (reader.next()) {
            }
        } catch (const FlowImportError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("f.csv:2: ", 0), 0u) << e.what();
        }
    }
}

}  // namespace
}  // namespace flowstore
