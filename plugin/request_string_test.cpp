/*
 * Tests the request string functions, mostly through tables of cases. The parse table pins down
 * how whitespace, empty, repeated, unknown and malformed pairs are treated; the error table checks
 * which symbol ZEL_ParseError reports; a seeded random run checks that any text either parses to
 * delimiter-free values of at most 1023 characters or fails with '?' or '='. BuildRequest is
 * checked for key order, empty values, missing escaping and a round trip through ParseRequest, and
 * StoreRequest for its fit rule.
 */
#include "plugin/request_string.h"

#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "plugin/zel_parse_error.h"

namespace {

// expected is compared whole, so every field that a case does not designate must come out as an
// empty string.
struct ParseCase {
    const char* id;
    std::string text;
    RequestParameters expected;
};

// 1500 characters, over the 1023 a value keeps, so its case shows the cut and that the following
// &protocol=tcp still parses.
const std::string longValue(1500, 'v');

// Traces worth knowing: "?protocol==tcp" consumes one '=' as the separator and the reader skips
// the second as a leading delimiter; "?protocol= &service=ftp" skips " &", reads "service" up to
// '=', and that '=' is not an ampersand, so the list ends and service stays empty.
const ParseCase parseCases[] = {
    {"onlyQuestionMark", "?", {}},
    {"whitespaceBeforeQuestionMark", " \t\r\n?", {}},
    {"onePairWithoutTrailingAmpersand",
     "?period_from=20040229123000",
     {.period_from = "20040229123000"}},
    {"blankInsteadOfAmpersand", "?protocol=tcp service=ftp", {.protocol = "tcp"}},
    {"secondEqualsSignEndsList", "?protocol=tcp=udp&period_to=20040229123000", {.protocol = "tcp"}},
    {"emptyValue", "?protocol=&service=ftp", {.service = "ftp"}},
    {"emptyValueAtEnd", "?service=ftp&protocol=", {.service = "ftp"}},
    {"lastValueWins", "?protocol=tcp&protocol=udp", {.protocol = "udp"}},
    {"keysAreCaseSensitive", "?Protocol=tcp&SERVICE=ftp", {}},
    {"unknownKeyIgnored", "?colour=red&protocol=tcp", {.protocol = "tcp"}},
    {"doubledEqualsSign", "?protocol==tcp", {.protocol = "tcp"}},
    {"blankAfterEqualsSign", "?protocol= tcp&service=\tftp", {.protocol = "tcp", .service = "ftp"}},
    {"whitespaceAroundKeyAndAmpersand",
     "? protocol =tcp \n& service=ftp",
     {.protocol = "tcp", .service = "ftp"}},
    // Leading delimiters of a value are skipped, the ampersand among them.
    {"blankThenAmpersandTakesNextKeyAsValue", "?protocol= &service=ftp", {.protocol = "service"}},
    {"doubledAmpersandEndsList", "?protocol=tcp&&service=ftp", {.protocol = "tcp"}},
    {"trailingAmpersand", "?protocol=tcp&", {.protocol = "tcp"}},
    {"nonIdentifierKeyEndsList", "?protocol=tcp&1st=x&service=ftp", {.protocol = "tcp"}},
    {"valueKeepsOtherCharacters",
     "?source_address_mask=10.1.*.*&service=50%?/x",
     {.service = "50%?/x", .source_address_mask = "10.1.*.*"}},
    {"longValueCutAndParsingGoesOn",
     "?service=" + longValue + "&protocol=tcp",
     {.protocol = "tcp", .service = longValue.substr(0, 1023)}},
    {"allElevenKeys",
     "?report_name=other&period_from=20040229123000&period_to=22220101000000"
     "&adapter_name=ppp0&adapters_list=(eth0,ppp0)&protocol=udp&service=dns"
     "&source_host_mask=host*&source_address_mask=10.*.*.*&dest_host_mask=gw*"
     "&dest_address_mask=192.168.0.1",
     {.report_name = "other",
      .period_from = "20040229123000",
      .period_to = "22220101000000",
      .adapter_name = "ppp0",
      .adapters_list = "(eth0,ppp0)",
      .protocol = "udp",
      .service = "dns",
      .source_host_mask = "host*",
      .source_address_mask = "10.*.*.*",
      .dest_host_mask = "gw*",
      .dest_address_mask = "192.168.0.1"}},
};

TEST(ParseRequest, Table) {
    for (const ParseCase& c : parseCases) {
        // Names the failing case in the report, since all cases share one test.
        SCOPED_TRACE(c.id);
        EXPECT_EQ(ParseRequest(c.text.c_str()), c.expected);
    }
}

// expected is the character the thrown ZEL_ParseError reports, '?' or '=' here.
struct ErrorCase {
    const char* id;
    const char* text;
    char expected;
};

// A null pointer fails like empty text. The URL path fails on '?' because characters before the
// question mark are not whitespace. "?protocol tcp" fails on '=' because 't' follows the key.
const ErrorCase errorCases[] = {
    {"absentText", nullptr, '?'},
    {"emptyText", "", '?'},
    {"onlyWhitespace", "  \t", '?'},
    {"noQuestionMark", "protocol=tcp", '?'},
    {"urlPath", "/cgi-bin/Tabulon.exe?report_name=poly_view", '?'},
    {
        "keyAtEnd",
        "?protocol",
        '=',
    },
    {"keyThenBlankAndValue", "?protocol tcp", '='},
    {"secondKeyWithoutEquals", "?protocol=tcp&service", '='},
};

TEST(ParseRequest, Errors) {
    for (const ErrorCase& c : errorCases) {
        SCOPED_TRACE(c.id);
        try {
            ParseRequest(c.text);
            // Reached only when no exception was thrown; an exception of another type escapes and
            // fails the test.
            ADD_FAILURE() << "parsed";
        } catch (const ZEL_ParseError& error) {
            EXPECT_EQ(error.expected(), c.expected);
        }
    }
}

// Random texts over the grammar's own characters: parsing never reads or writes out of
// bounds (the sanitizers watch), and every value is a cut, delimiter-free token.
TEST(ParseRequest, RandomTextsGiveDelimiterFreeValues) {
    // Sixteen characters: every value delimiter, the '?' and '=' that can raise errors, identifier
    // characters and a few others.
    const std::string alphabet = "?=& \t\n_aZ9.*(),%";
    // A fixed seed makes every run produce the same 20000 texts, so a failing text printed by <<
    // can be reproduced.
    std::mt19937 random(20040229);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<std::size_t> length(0, 40);
    const std::string keys[] = {"protocol", "service", "period_from", "Protocol"};
    for (int round = 0; round < 20000; ++round) {
        // Odd rounds start with '?', so about half the texts get past the first check; the others
        // mostly fail it.
        std::string text = round % 2 ? "?" : "";
        for (std::size_t n = length(random); n > 0; --n) {
            // pick returns 0 one time in sixteen, so a whole key is spliced in now and then and
            // some texts reach real fields; "Protocol" differs only in case and matches none.
            if (pick(random) == 0)
                text += keys[pick(random) % 4];
            text += alphabet[pick(random)];
        }
        try {
            const RequestParameters p = ParseRequest(text.c_str());
            for (const std::string* value : {&p.protocol, &p.service, &p.period_from}) {
                // The same set as ValueDelimiters; the failing text is printed with the message.
                EXPECT_EQ(value->find_first_of("&= \t"), std::string::npos) << text;
                EXPECT_LE(value->size(), 1023u);
            }
        } catch (const ZEL_ParseError& error) {
            // Any other exception type escapes the catch and fails the test.
            EXPECT_TRUE(error.expected() == '?' || error.expected() == '=') << text;
        }
    }
}

TEST(BuildRequest, ExampleWithAddressSourceAndHostMaskDestination) {
    // source_host_mask and dest_address_mask are left unset and must still appear, with empty
    // values.
    const RequestChoices choices{.period_from = "20040229123000",
                                 .period_to = "22220101000000",
                                 .adapter_name = "eth0",
                                 .protocol = "tcp",
                                 .service = "ftp",
                                 .source_address_mask = "*.*.*.*",
                                 .dest_host_mask = "gw*"};
    EXPECT_EQ(BuildRequest(choices),
              "/cgi-bin/Tabulon.exe?report_name=poly_view&period_from=20040229123000"
              "&period_to=22220101000000&adapter_name=eth0&protocol=tcp&service=ftp"
              "&source_host_mask=&source_address_mask=*.*.*.*&dest_host_mask=gw*"
              "&dest_address_mask=");
}

TEST(BuildRequest, CarriesAllTenKeysWhenEmpty) {
    EXPECT_EQ(BuildRequest({}),
              "/cgi-bin/Tabulon.exe?report_name=poly_view&period_from=&period_to="
              "&adapter_name=&protocol=&service=&source_host_mask=&source_address_mask="
              "&dest_host_mask=&dest_address_mask=");
}

TEST(BuildRequest, WritesValuesUnescaped) {
    // The values carry a blank, '&', '=', '%' and a non-ASCII letter, all of which must appear
    // literally.
    const std::string url = BuildRequest({.source_host_mask = "a b&c=%s", .dest_host_mask = "ü"});
    EXPECT_NE(url.find("&source_host_mask=a b&c=%s&source_address_mask=&"), std::string::npos);
    EXPECT_NE(url.find("&dest_host_mask=ü&"), std::string::npos);
    // adapters_list is a parsed key that BuildRequest never writes.
    EXPECT_EQ(url.find("adapters_list"), std::string::npos);
}

TEST(BuildRequest, ParsesBackToTheSameValues) {
    const RequestChoices choices{.period_from = "20040229123000",
                                 .period_to = "20040301000000",
                                 .adapter_name = "ppp0",
                                 .protocol = "udp",
                                 .service = "dns",
                                 .source_host_mask = "host*",
                                 .dest_address_mask = "10.0.*.1"};
    const std::string url = BuildRequest(choices);
    // Parsing starts at the '?' because ParseRequest rejects the path before it. The empty
    // source_address_mask and dest_host_mask test the empty-value branch, which keeps the next key
    // from being read as a value.
    const RequestParameters parsed = ParseRequest(url.c_str() + url.find('?'));
    // report_name comes back as poly_view because BuildRequest always writes it; adapters_list
    // stays empty.
    EXPECT_EQ(parsed, (RequestParameters{.report_name = "poly_view",
                                         .period_from = choices.period_from,
                                         .period_to = choices.period_to,
                                         .adapter_name = choices.adapter_name,
                                         .protocol = choices.protocol,
                                         .service = choices.service,
                                         .source_host_mask = choices.source_host_mask,
                                         .dest_address_mask = choices.dest_address_mask}));
}

TEST(StoreRequest, WritesOnlyWhatFitsWithItsNul) {
    char buffer[8];
    // Eight bytes with a NUL inside, so the check below also covers the bytes after the first NUL.
    std::memcpy(buffer, "?old\0xyz", 8);
    // Eight characters need nine bytes with the NUL, one more than the buffer has.
    EXPECT_FALSE(StoreRequest("12345678", buffer, sizeof buffer));
    EXPECT_EQ(std::memcmp(buffer, "?old\0xyz", 8), 0);
    EXPECT_TRUE(StoreRequest("1234567", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "1234567");
    // A null buffer is refused even for an empty string that would fit.
    EXPECT_FALSE(StoreRequest("", nullptr, 10));
}

}  // namespace
