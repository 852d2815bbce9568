/*
 * Checks that each formula-starting character gets the apostrophe, and that other texts, whether
 * empty or holding '=' further in, pass through unchanged.
 */
#include "suite/tabulon/export_text.h"

#include <gtest/gtest.h>

namespace {

TEST(ExportText, CellsThatWouldBeFormulasAreText) {
    const struct {
        const char* id;
        const char* text;
        const char* expected;
    } cases[] = {
        {"equals", "=HYPERLINK(\"http://x\",\"y\")", "'=HYPERLINK(\"http://x\",\"y\")"},
        {"plus", "+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
        {"minus", "-2+3+cmd", "'-2+3+cmd"},
        {"at", "@SUM(1+1)", "'@SUM(1+1)"},
        {"tab", "\t=1", "'\t=1"},
        {"carriage.return", "\r=1", "'\r=1"},
        {"inside", "a=b", "a=b"},
        {"host", "ws-007.office.example", "ws-007.office.example"},
        {"empty", "", ""},
        {"apostrophe", "'quoted", "'quoted"},
    };
    // A leading apostrophe is not doubled, because the apostrophe itself is not one of the trigger
    // characters.
    for (const auto& c : cases)
        EXPECT_EQ(tabulon::spreadsheetText(c.text), c.expected) << c.id;
}

}  // namespace
