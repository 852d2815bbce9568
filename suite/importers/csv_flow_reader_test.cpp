/*
 * Tests CsvFlowReader through readAll, which reads under the name "flows.csv" until next returns
 * nullopt. The cases cover header, comment, blank, CRLF and quoted lines with defaults filled in,
 * counts at exactly one flow's limit, and the whole message for each kind of bad line.
 */
#include "suite/importers/csv_flow_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "suite/flow/ipv4_address.h"
#include "suite/flow/stamp.h"
#include "suite/importers/flow_import_error.h"

namespace flowstore {
namespace {

// A FlowImportError passes straight out, discarding the records read so far.
std::vector<FlowRecord> readAll(const std::string& text) {
    std::istringstream in(text);
    CsvFlowReader reader(in, "flows.csv");
    std::vector<FlowRecord> records;
    while (auto r = reader.next())
        records.push_back(*r);
    return records;
}

TEST(CsvFlowReader, ReadsRecordsWithHeaderCommentsQuotesAndDefaults) {
    // Six lines give three records: the header, the comment and the blank line are skipped, and
    // CRLF endings are stripped. The second record has an empty end, a quoted adapter holding a
    // comma and an uppercase protocol. The third has a host with doubled quotes, protocol number
    // 1, and an empty port and service.
    const auto records = readAll(
        "start,end,adapter,source_address,source_host,destination_address,destination_host,"
        "protocol,destination_port,service,packets,bytes\r\n"
        "# office uplink\r\n"
        "\r\n"
        "20260101100000,20260101100105,eth0,10.0.0.1,ws1.lan,93.184.216.34,\"www.example.com\","
        "tcp,443,,20,5000\r\n"
        "2026-01-01 11:00:00,,\"eth 1, upper\",10.0.1.1,,8.8.8.8,dns.google,UDP,53,dns,2,150\n"
        "20260101120000,20260101120001,eth0,172.16.5.9,\"print \"\"er\"\"\",10.0.0.1,,1,,,3,252\n");
    ASSERT_EQ(records.size(), 3u);

    // The line leaves service empty, so "https" comes from serviceName for tcp port 443.
    FlowRecord https;
    https.startTime = *parseStamp("20260101100000");
    https.endTime = *parseStamp("20260101100105");
    https.adapter = "eth0";
    https.sourceAddress = *parseIpv4("10.0.0.1");
    https.sourceHost = "ws1.lan";
    https.destinationAddress = *parseIpv4("93.184.216.34");
    https.destinationHost = "www.example.com";
    https.protocol = 6;
    https.destinationPort = 443;
    https.service = "https";
    https.packets = 20;
    https.bytes = 5000;
    EXPECT_EQ(records[0], https);

    // The "YYYY-MM-DD HH:NN:SS" form gives the same time as the stamp form.
    EXPECT_EQ(records[1].startTime, *parseStamp("20260101110000"));
    EXPECT_EQ(records[1].endTime, records[1].startTime);
    EXPECT_EQ(records[1].adapter, "eth 1, upper");
    EXPECT_EQ(records[1].sourceHost, "");
    EXPECT_EQ(records[1].protocol, 17);
    EXPECT_EQ(records[1].service, "dns");

    EXPECT_EQ(records[2].sourceHost, "print \"er\"");
    EXPECT_EQ(records[2].protocol, 1);
    // An empty port is 0, and with protocol 1 and port 0 the looked-up service is empty.
    EXPECT_EQ(records[2].destinationPort, 0);
    EXPECT_EQ(records[2].service, "");
}

// Counts equal to kMaxFlowPackets and kMaxFlowBytes are accepted; one more is refused in the cases
// below.
TEST(CsvFlowReader, ReadsCountsUpToWhatOneFlowCarries) {
    const auto records = readAll(
        "20260101100000,,eth0,10.0.0.1,,10.0.0.2,,tcp,80,,70368744177664,4503599627370496\n");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].packets, kMaxFlowPackets);
    EXPECT_EQ(records[0].bytes, kMaxFlowBytes);
}

TEST(CsvFlowReader, NamesFileLineAndFieldOfBadInput) {
    const std::string good = "20260101100000,,eth0,10.0.0.1,,10.0.0.2,,tcp,80,,1,60";
    // Each message is matched whole. "bytes.empty" still has twelve fields, the last one empty.
    // The two int64 cases show both messages: 9223372036854775807 parses but exceeds one flow,
    // while 9223372036854775808 does not parse at all.
    struct Case {
        const char* id;
        std::string line;
        const char* message;
    } cases[] = {
        {"fields", "20260101100000,,eth0,10.0.0.1,,10.0.0.2,,tcp,80,,1",
         "flows.csv:2: 11 fields, expected 12"},
        {"quote", "\"20260101100000,,eth0", "flows.csv:2: unterminated quote"},
        {"start", "2026-13-01 00:00:00,,eth0,10.0.0.1,,10.0.0.2,,tcp,80,,1,60",
         "flows.csv:2: start: \"2026-13-01 00:00:00\" is not a time"},
        {"end.before.start", "20260101100000,20260101095959,eth0,10.0.0.1,,10.0.0.2,,tcp,80,,1,60",
         "flows.csv:2: end: \"20260101095959\" is not a time from the start on"},
        {"adapter", "20260101100000,,,10.0.0.1,,10.0.0.2,,tcp,80,,1,60",
         "flows.csv:2: adapter: \"\" is not an adapter name"},
        {"source", "20260101100000,,eth0,10.0.0,,10.0.0.2,,tcp,80,,1,60",
         "flows.csv:2: source_address: \"10.0.0\" is not an IPv4 address"},
        {"destination", "20260101100000,,eth0,10.0.0.1,,10.0.0.*,,tcp,80,,1,60",
         "flows.csv:2: destination_address: \"10.0.0.*\" is not an IPv4 address"},
        {"protocol", "20260101100000,,eth0,10.0.0.1,,10.0.0.2,,gre,80,,1,60",
         "flows.csv:2: protocol: \"gre\" is not icmp, tcp, udp or a protocol number"},
        {"port", "20260101100000,,eth0,10.0.0.1,,10.0.0.2,,tcp,65536,,1,60",
         "flows.csv:2: destination_port: \"65536\" is not a port number"},
        {"packets.negative", "20260101100000,,eth0,10.0.0.1,,10.0.0.2,,tcp,80,,-1,60",
         "flows.csv:2: packets: \"-1\" is not a count"},
        {"bytes.suffix", "20260101100000,,eth0,10.0.0.1,,10.0.0.2,,tcp,80,,1,60k",
         "flows.csv:2: bytes: \"60k\" is not a count"},
        {"bytes.empty", "20260101100000,,eth0,10.0.0.1,,10.0.0.2,,tcp,80,,1,",
         "flows.csv:2: bytes: \"\" is not a count"},
        {"bytes.int64.max",
         "20260101100000,,eth0,10.0.0.1,,10.0.0.2,,tcp,80,,1,9223372036854775807",
         "flows.csv:2: bytes: \"9223372036854775807\" is more than one flow carries (at most "
         "4503599627370496)"},
        {"bytes.above.int64",
         "20260101100000,,eth0,10.0.0.1,,10.0.0.2,,tcp,80,,1,9223372036854775808",
         "flows.csv:2: bytes: \"9223372036854775808\" is not a count"},
        {"bytes.one.above.flow",
         "20260101100000,,eth0,10.0.0.1,,10.0.0.2,,tcp,80,,1,4503599627370497",
         "flows.csv:2: bytes: \"4503599627370497\" is more than one flow carries (at most "
         "4503599627370496)"},
        {"packets.one.above.flow",
         "20260101100000,,eth0,10.0.0.1,,10.0.0.2,,tcp,80,,70368744177665,60",
         "flows.csv:2: packets: \"70368744177665\" is more than one flow carries (at most "
         "70368744177664)"},
    };
    for (const Case& c : cases) {
        try {
            readAll(good + "\n" + c.line + "\n");
            // Reached only when readAll read both lines without throwing.
            ADD_FAILURE() << c.id << ": no error";
        } catch (const FlowImportError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.id;
        }
    }
}

}  // namespace
}  // namespace flowstore
