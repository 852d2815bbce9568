/*
 * Checks ReportAnswer, which reads ClickHouse's RowBinary answer to a report query and turns it
 * into FlowVolumes, one list of rows per dimension. answerOf writes rows in the answer's layout,
 * and read feeds that answer to the reader in pieces of a chosen size before it calls finish. The
 * tests require the same result for whole, one-byte and seven-byte pieces, with and without
 * repeated keys. They check that totals are exact or fail with FlowTotalsError, and they check the
 * errors for answers that cannot be read.
 */
#include "suite/flowstore/clickhouse/report_answer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "suite/flowstore/clickhouse/clickhouse_row_binary.h"

namespace flowstore {
namespace {

using ::testing::ElementsAreArray;

// One row of the answer: a key whose first letter picks its dimension, then the flow, packet and
// byte sums.
struct Row {
    std::string key;
    std::uint64_t flows;
    std::int64_t packets, bytes;
    // The sums of the upper halves, as the server adds them; by default those of one count.
    std::int64_t packetsHigh = packets >> 32, bytesHigh = bytes >> 32;
};

// Writes each row's fields in the answer's column order: key, flows, packets, their upper halves,
// bytes, theirs.
std::string answerOf(const std::vector<Row>& rows) {
    RowBinaryWriter out;
    for (const Row& r : rows) {
        out.text(r.key);
        out.number(r.flows);
        out.number(r.packets);
        out.number(r.packetsHigh);
        out.number(r.bytes);
        out.number(r.bytesHigh);
    }
    return std::move(out.data());
}

// The answer given in pieces of every size: a row cut anywhere waits for the rest.
FlowVolumes read(const std::string& answer, bool keysRepeat, std::size_t pieceSize) {
    ReportAnswer reader(keysRepeat);
    for (std::size_t at = 0; at < answer.size(); at += pieceSize)
        reader.add(std::string_view(answer).substr(at, pieceSize));
    return reader.finish();
}

TEST(ReportAnswer, GivesEveryStoresKeysAndOrderFromPiecesOfAnySize) {
    // Raw address bytes; the expectation below shows the text the reader makes of them.
    const std::string v6("\x20\x01\x0d\xb8\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01", 16);
    const std::string answer = answerOf({
        {"sws1.lan", 2, 14, 1300},
        {"s10.0.1.1", 1, 2, 150},
        {"S" + v6, 1, 1, 100},
        {"S\x20\x01\x0d\xb8", 1, 1, 7},  // 2001:db8::, its zero bytes cut off by the server
        {"dwww.example.com", 2, 27, 5700},
        {"p6", 3, 37, 6700},
        {"p132", 1, 7, 700},
        {"vhttps", 1, 20, 5000},
        {"v8443", 1, 7, 700},
    });
    // Dimensions in order: source hosts, destination hosts, protocols, services. 's' keys carry
    // names or text addresses and 'S' keys raw address bytes, and protocol 6 comes out as "tcp"
    // while 132 stays a number; each list runs in descending bytes.
    const FlowVolumes expected = {{
        {{"ws1.lan", 2, 14, 1300},
         {"10.0.1.1", 1, 2, 150},
         {"2001:db8::1", 1, 1, 100},
         {"2001:db8::", 1, 1, 7}},
        {{"www.example.com", 2, 27, 5700}},
        {{"tcp", 3, 37, 6700}, {"132", 1, 7, 700}},
        {{"https", 1, 20, 5000}, {"8443", 1, 7, 700}},
    }};
    // Every piece size and both keysRepeat settings must give the same rows; the keys here are all
    // distinct, so merging changes nothing.
    for (const std::size_t pieceSize : {answer.size(), std::size_t{1}, std::size_t{7}}) {
        for (const bool keysRepeat : {false, true}) {
            const FlowVolumes got = read(answer, keysRepeat, pieceSize);
            for (std::size_t d = 0; d < got.size(); ++d)
                EXPECT_THAT(got[d], ElementsAreArray(expected[d]))
                    << "pieces of " << pieceSize << ", dimension " << d;
        }
    }
}

TEST(ReportAnswer, SumsTheRowsOfAKeyExactly) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // Each case gives the rows, whether keys may repeat, and either the expected source hosts or
    // the expected error text; an empty error means the read must succeed.
    const struct {
        const char* id;
        std::vector<Row> rows;
        bool keysRepeat;
        std::vector<AggregateRow> sources;
        const char* error;
    } cases[] = {
        {"days.of.one.key",
         {{"sa", 1, 1, 10}, {"sb", 1, 1, 5}, {"sa", 2, 2, 20}},
         true,
         {{"a", 3, 3, 30}, {"b", 1, 1, 5}},
         ""},
        {"an.address.that.reads.like.a.name",
         {{"s2001:db8::1", 1, 1, 10},
          {std::string("S\x20\x01\x0d\xb8", 5) + std::string(11, '\0') + "\x01", 1, 1, 5}},
         false,
         {{"2001:db8::1", 2, 2, 15}},
         ""},
        // 2049 flows of 2^52 bytes: the 64-bit sum wrapped past 2^63.
        {"wrapped.once.told.by.the.upper.halves",
         {{.key = "sa",
           .flows = 2049,
           .packets = 2049,
           .bytes = std::int64_t{-9218868437227405312},
           .bytesHigh = std::int64_t{2049} << 20}},
         false,
         {},
         "the byte total of the selected flows is beyond 9223372036854775807"},
        {"at.the.largest.total", {{"sa", 2, 2, kMax}}, false, {{"a", 2, 2, kMax}}, ""},
        {"beyond.when.summed.here",
         {{"sa", 1, 1, kMax}, {"sa", 1, 1, 1}},
         true,
         {},
         "the byte total of the selected flows is beyond 9223372036854775807"},
    };
    // One row of kMax fits exactly, while kMax plus 1 over two rows of one key, summed by the
    // client, must fail. An 's' key with a text address merges with the 'S' key of the same bytes
    // even with keysRepeat false.
    for (const auto& c : cases) {
        try {
            // Five-byte pieces cut rows mid-field. In the wrapped case each flow of 2^52 bytes has
            // an upper half of 2^20, summing to 2049 * 2^20. That gives a true total of 2049 *
            // 2^52, past 2^63 = 2048 * 2^52, although the wrapped 64-bit sum is negative.
            const FlowVolumes got = read(answerOf(c.rows), c.keysRepeat, 5);
            EXPECT_THAT(got[0], ElementsAreArray(c.sources)) << c.id;
            // Reached only when nothing was thrown, so a case that expects an error fails here.
            EXPECT_STREQ(c.error, "") << c.id;
        } catch (const FlowTotalsError& e) {
            // Only FlowTotalsError is caught; any other exception escapes and fails the test.
            EXPECT_STREQ(e.what(), c.error) << c.id;
        }
    }
}

TEST(ReportAnswer, RefusesWhatIsNoAnswer) {
    // A cut after 12 bytes stops inside the first row. A lone 0xff is a string length whose
    // continuation bit promises more bytes. 'x' begins no dimension's key.
    const struct {
        const char* id;
        std::string answer;
        const char* error;
    } cases[] = {
        {"cut.inside.a.row", answerOf({{"sa", 1, 1, 1}}).substr(0, 12),
         "ClickHouse's answer ended inside a row"},
        {"cut.inside.a.length", std::string("\xff", 1), "ClickHouse's answer ended inside a row"},
        {"no.dimension", answerOf({{"xa", 1, 1, 1}}),
         "ClickHouse's answer holds a key of no dimension"},
        {"empty.key", answerOf({{"", 1, 1, 1}}), "ClickHouse's answer holds an empty key"},
    };
    for (const auto& c : cases) {
        try {
            // Three-byte pieces; every case must throw FlowStoreError with the quoted message, so
            // a read that returns is a failure.
            read(c.answer, false, 3);
            ADD_FAILURE() << c.id;
        } catch (const FlowStoreError& e) {
            EXPECT_STREQ(e.what(), c.error) << c.id;
        }
    }
}

}  // namespace
}  // namespace flowstore
