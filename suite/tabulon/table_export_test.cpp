/*
 * Checks requestedFormat against query strings and jsonString against texts, each as a table of
 * cases whose id names the failing case in the message.
 */
#include "suite/tabulon/table_export.h"

#include <gtest/gtest.h>

namespace {

// The format value is percent-decoded and compared without regard to case, the last format key
// counts, and an empty value means html; spaces are not trimmed, so "json " is refused.
TEST(TableExport, RequestedFormat) {
    const struct {
        const char* id;
        const char* query;
        std::optional<tabulon::TableFormat> expected;
    } cases[] = {
        {"absent", "report_name=poly_view", tabulon::TableFormat::Html},
        {"empty", "report_name=poly_view&format=", tabulon::TableFormat::Html},
        {"html", "format=html", tabulon::TableFormat::Html},
        {"json", "format=json&report_name=poly_view", tabulon::TableFormat::Json},
        {"csv.upper", "format=CSV", tabulon::TableFormat::Csv},
        {"last.wins", "format=json&format=csv", tabulon::TableFormat::Csv},
        {"encoded", "format=%6Aso%6E", tabulon::TableFormat::Json},
        {"unknown", "format=xml", std::nullopt},
        {"padded", "format=json%20", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tabulon::requestedFormat(c.query), c.expected) << c.id;
}

TEST(TableExport, TextsAreEscapedForJson) {
    const struct {
        const char* id;
        std::string text;
        const char* json;
    } cases[] = {
        {"plain", "ws-007.office.example", "\"ws-007.office.example\""},
        {"empty", "", "\"\""},
        {"quotes", "o'brien \"x\"", "\"o'brien \\\"x\\\"\""},
        {"comma", "a,b", "\"a,b\""},
        {"backslash", "C:\\x", "\"C:\\\\x\""},
        {"controls", std::string("a\nb\tc\x01", 6), "\"a\\u000ab\\u0009c\\u0001\""},
        {"utf8", "h\xC3\xB6st", "\"h\xC3\xB6st\""},
        {"not.utf8", "h\xF6st", "\"h\xEF\xBF\xBDst\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tabulon::jsonString(c.text), c.json) << c.id;
}

}  // namespace
