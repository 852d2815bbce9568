/*
 * Checks the report's two free helpers. The configured row limit is read like atol of a 32-bit
 * long, saturating when out of range, and kept as unsigned. The table layout replaces whatever a
 * row held with a left key column, three numeric right-aligned columns and two stripes starting
 * from the first.
 */
#include "report/polyview_report.h"

#include <gtest/gtest.h>

namespace {

TEST(PolyviewTopCount, ReadsLikeAtolKeptAs32Bits) {
    const struct {
        const char* id;
        const char* text;
        std::uint32_t expected;
    } cases[] = {
        {"plain", "25", 25u},
        {"blanks.then.word", "  7 rows", 7u},
        {"letters", "ten", 0u},
        {"empty", "", 0u},
        {"plus", "+3", 3u},
        {"minus.one", "-1", 4294967295u},
        {"long.max", "2147483647", 2147483647u},
        {"above.long.max", "4294967295", 2147483647u},
        {"overflow.keeps.rows", "4294967296", 2147483647u},
        {"huge", "99999999999999999999", 2147483647u},
        {"long.min", "-2147483648", 2147483648u},
        {"below.long.min", "-4294967297", 2147483648u},
    };
    // "-1" reads as -1 and, kept as unsigned, allows 4294967295 rows. "4294967296" saturates at
    // 2147483647 instead of wrapping to 0 rows. "-4294967297" saturates at -2147483648, which is
    // 2147483648 unsigned.
    for (const auto& c : cases)
        EXPECT_EQ(qxreport::parseTopCount(c.text), c.expected) << c.id;
}

TEST(PolyviewTableLayout, KeyLeftThreeNumbersRightStriped) {
    HtmlTableRow row;
    // The row starts with stale text, an extra column and a nonzero first stripe, so the checks
    // below show that buildTableLayout resets them.
    row.text = "old";
    row.addColumn(true, "x", "center");
    row.firstStripe = 3;
    qxreport::buildTableLayout(row);

    EXPECT_EQ(row.text, "");
    ASSERT_EQ(row.columns.size(), 4u);
    EXPECT_FALSE(row.columns[0].numeric);
    EXPECT_EQ(row.columns[0].alignment, "left");
    for (int i = 1; i < 4; ++i) {
        EXPECT_TRUE(row.columns[i].numeric) << i;
        EXPECT_EQ(row.columns[i].text, "") << i;
        EXPECT_EQ(row.columns[i].alignment, "right") << i;
    }
    EXPECT_TRUE(row.striped);
    ASSERT_EQ(row.stripes.size(), 2u);
    EXPECT_EQ(row.stripes[0].text, "e");
    EXPECT_EQ(row.stripes[1].text, "ne");
    EXPECT_EQ(row.firstStripe, 0);
}

}  // namespace
