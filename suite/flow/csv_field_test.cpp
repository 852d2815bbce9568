/*
 * Checks csvField against a table in which each case pairs a text with its expected field,
 * covering text that must be quoted and text that passes through unchanged.
 */
#include "suite/flow/csv_field.h"

#include <gtest/gtest.h>

namespace flowstore {
namespace {

TEST(CsvField, QuotesOnlyWhatAReaderWouldSplit) {
    const struct {
        const char* id;
        std::string text;
        const char* field;
    } cases[] = {
        {"plain", "ws-007.office.example", "ws-007.office.example"},
        {"empty", "", ""},
        {"quotes", "o'brien \"x\"", "\"o'brien \"\"x\"\"\""},
        {"comma", "a,b", "\"a,b\""},
        {"backslash", "C:\\x", "C:\\x"},
        {"line.feed", "a\nb", "\"a\nb\""},
        {"carriage.return", "a\rb", "\"a\rb\""},
        {"tab.and.control", std::string("a\tb\x01", 4), "a\tb\x01"},
        {"utf8", "h\xC3\xB6st", "h\xC3\xB6st"},
    };
    // The id names the failing case in the message.
    for (const auto& c : cases)
        EXPECT_EQ(csvField(c.text), c.field) << c.id;
}

}  // namespace
}  // namespace flowstore
