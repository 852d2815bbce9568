/*
 * Checks that encoding round-trips every kind of value through decodeQueryComponent, and that
 * links keep the order of the pairs while one value is changed or appended.
 */
#include "suite/qxreportscommon/request_link.h"

#include <gtest/gtest.h>

#include "suite/qxreportscommon/query_string.h"

namespace {

TEST(RequestLink, EveryValueTravelsWhole) {
    const struct {
        const char* id;
        std::string value;
        const char* encoded;
    } cases[] = {
        {"plain", "ws-007.office.example", "ws-007.office.example"},
        {"mask", "10.1.*.*", "10.1.%2A.%2A"},
        {"separators", "a&b=c#d?e", "a%26b%3Dc%23d%3Fe"},
        {"blank.plus", "a b+c", "a%20b%2Bc"},
        {"percent", "lab%1", "lab%251"},
        {"quotes", "o'brien\"<", "o%27brien%22%3C"},
        {"utf8", "h\xC3\xB6st", "h%C3%B6st"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qxreports::encodeQueryComponent(c.value), c.encoded) << c.id;
        // Decoding the expected text back to the original value shows that the encoding loses
        // nothing, including '%' itself and non-ASCII bytes.
        EXPECT_EQ(qxreports::decodeQueryComponent(c.encoded), c.value) << c.id;
    }
}

TEST(RequestLink, LinksKeepTheOrderAndChangeOneValue) {
    const qxreports::QueryPairs pairs = {
        {"report_name", "poly_view"}, {"protocol", ""}, {"service", "https"}};
    // An empty value still writes its key with a bare '=', so the key survives the round trip.
    EXPECT_EQ(qxreports::queryLink(pairs), "?report_name=poly_view&protocol=&service=https");
    EXPECT_EQ(qxreports::queryLink(qxreports::withValue(pairs, "protocol", "tcp")),
              "?report_name=poly_view&protocol=tcp&service=https");
    EXPECT_EQ(qxreports::queryLink(qxreports::withValue(pairs, "topcount", "25")),
              "?report_name=poly_view&protocol=&service=https&topcount=25");
    const auto decoded = qxreports::parseQueryString(
        qxreports::queryLink(qxreports::withValue(pairs, "service", "a&b")).substr(1));
    EXPECT_EQ(decoded[2].second, "a&b");
}

}  // namespace
