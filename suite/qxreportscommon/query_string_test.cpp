/*
 * Table-driven checks of parseQueryString: the leading '?', empty pairs and values, '+' and %XX
 * decoding, an '=' inside a value, and malformed escapes kept as they stand.
 */
#include "suite/qxreportscommon/query_string.h"

#include <gtest/gtest.h>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(QueryString, SplitsAndDecodes) {
    const struct {
        const char* id;
        const char* query;
        Pairs expected;
    } cases[] = {
        {"leading.question.mark", "?a=1&b=2", {{"a", "1"}, {"b", "2"}}},
        {"no.question.mark", "a=1", {{"a", "1"}}},
        {"empty.value", "a=&b", {{"a", ""}, {"b", ""}}},
        {"empty.pairs.skipped", "&&a=1&", {{"a", "1"}}},
        {"plus.and.escapes", "h=web+01%2A&m=%3Cb%3E", {{"h", "web 01*"}, {"m", "<b>"}}},
        {"equals.in.value", "a=b=c", {{"a", "b=c"}}},
        {"bad.escape.kept", "a=%G1%4", {{"a", "%G1%4"}}},
        {"empty", "", {}},
    };
    // Each case's id is printed with its failure.
    for (const auto& c : cases)
        EXPECT_EQ(qxreports::parseQueryString(c.query), c.expected) << c.id;
}

}  // namespace
