#include "suite/qxreportscommon/html_helper.h"

#include <gtest/gtest.h>

#include "suite/qxreportscommon/aggregate_container.h"

namespace {

TEST(HtmlHelper, ValuesFromOutsideAreEscaped) {
    EXPECT_EQ(HtmlHelper::escape("<a href='x'>\"&\"</a>"),
              "&lt;a href=&#39;x&#39;&gt;&quot;&amp;&quot;&lt;/a&gt;");
    EXPECT_EQ(HtmlHelper::formatFilterValue("10.0.0.* <b>"), "10.0.0.* &lt;b&gt;");
    EXPECT_EQ(HtmlHelper::formatFilterValue(""), "*");
}

TEST(HtmlHelper, FilterValueByFirstName) {
    ReportFilter filter;
    filter.add_item("protocol", "PROTOCOL", "filter_protocol", false);
    filter.set_value("protocol", "UDP");
    EXPECT_EQ(HtmlHelper::filterValue(&filter, "protocol"), "UDP");
    EXPECT_EQ(HtmlHelper::filterValue(&filter, "PROTOCOL"), "");
    EXPECT_EQ(HtmlHelper::filterValue(nullptr, "protocol"), "");
}

TEST(HtmlHelper, FormatTimestamp) {
    const struct {
        const char* id;
        const char* value;
        const char* expected;
    } cases[] = {
        {"stamp", "20240301081502", "2024-03-01 08:15:02"},
        {"open.end", "22220101000000", "2222-01-01 00:00:00"},
        {"short", "2024030108150", "2024030108150"},
        {"not.digits", "2024-03-01<x>", "2024-03-01&lt;x&gt;"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HtmlHelper::formatTimestamp(c.value, "YYYY-MM-DD HH:NN:SS"), c.expected) << c.id;
    }
    EXPECT_EQ(HtmlHelper::formatTimestamp("20240301081502", "DD.MM.YYYY"), "01.03.2024");
}

TEST(HtmlHelper, TableRowsFollowTheLayout) {
    AggregateResult result;
    std::vector<std::unique_ptr<OutputColumn>> columns;
    columns.push_back(std::make_unique<OutputColumn>("key", OutputColumn::Kind::Text));
    columns.push_back(std::make_unique<OutputColumn>("bytes", OutputColumn::Kind::Number));
    for (auto& c : columns)
        result.push_back(c.get());
    result[0]->addText("a<b");
    result[1]->addNumber(7);
    result[0]->addText("c");
    result[1]->addNumber(9);

    HtmlTableRow row;
    row.text = "r";
    row.addColumn(false, "", "left");
    row.addColumn(true, "num", "right");
    row.addColumn(true, "", "right");  // past the result's columns: an empty cell
    row.striped = true;
    row.addStripe("e");
    row.addStripe("ne");
    row.firstStripe = 1;

    EXPECT_EQ(
        HtmlHelper::aggregateContInTableRowsOrdered(result, row, {1, 5, 0}),
        "<tr class=\"r ne\"><td align=\"left\">c</td><td class=\"num\" align=\"right\">9</td>"
        "<td align=\"right\"></td></tr>\n"
        "<tr class=\"r e\"><td align=\"left\">a&lt;b</td><td class=\"num\" align=\"right\">7</td>"
        "<td align=\"right\"></td></tr>\n");
    EXPECT_EQ(HtmlHelper::aggregateContInTableRowsSorted(result, row, 1),
              HtmlHelper::aggregateContInTableRowsOrdered(result, row, {1, 0}));
    EXPECT_EQ(HtmlHelper::aggregateContInTableRowsOrdered(result, row, {}), "");
}

}  // namespace
