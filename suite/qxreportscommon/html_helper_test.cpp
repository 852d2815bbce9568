/*
 * Checks HtmlHelper's HTML output against exact expected strings: escaping of outside values,
 * filter values, timestamp formatting, and the table rows built from an aggregate result under an
 * HtmlTableRow layout. The table tests build results either column by column or through
 * VolumeResult, which fills a key, flows, packets and bytes layout with
 * AggregateContainer::addRow. Outputs are compared after readable swaps the digit group separator
 * for "_". The expected rows show an order list choosing and ordering result rows, and stripes
 * alternating from firstStripe. They close with a coverage or empty row whose colspan counts the
 * layout's columns, plus one share column when there is a bytes column.
 */
#include "suite/qxreportscommon/html_helper.h"

#include <gtest/gtest.h>

#include "suite/qxreportscommon/aggregate_container.h"
#include "suite/qxreportscommon/volume_format.h"

namespace {

TEST(HtmlHelper, ValuesFromOutsideAreEscaped) {
    // All five special characters are expected as entities, the single quote as a numeric one.
    EXPECT_EQ(HtmlHelper::escape("<a href='x'>\"&\"</a>"),
              "&lt;a href=&#39;x&#39;&gt;&quot;&amp;&quot;&lt;/a&gt;");
    // A filter value is escaped while its dots and wildcard pass unchanged; an empty value is
    // expected as the "any" marker span.
    EXPECT_EQ(HtmlHelper::formatFilterValue("10.0.0.* <b>"), "10.0.0.* &lt;b&gt;");
    EXPECT_EQ(HtmlHelper::formatFilterValue(""), "<span class=\"any\">any</span>");
}

TEST(HtmlHelper, FilterValueByFirstName) {
    ReportFilter filter;
    filter.add_item("protocol", "PROTOCOL", "filter_protocol", false);
    filter.set_value("protocol", "UDP");
    // The lookup goes by the first name given to add_item, not the second; an unknown name and a
    // null filter both give an empty string.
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
        {"open.end", "22220101000000", "open end"},
        {"before.open.end", "22211231235959", "2221-12-31 23:59:59"},
        {"short", "2024030108150", "2024030108150"},
        {"not.digits", "2024-03-01<x>", "2024-03-01&lt;x&gt;"},
        {"empty", "", ""},
    };
    // A full 14-digit stamp is laid out by the pattern; the open-end stamp becomes "open end"
    // while the second before it is still a date; a stamp one digit short or with other characters
    // is only escaped, and empty stays empty.
    for (const auto& c : cases) {
        EXPECT_EQ(HtmlHelper::formatTimestamp(c.value, "YYYY-MM-DD HH:NN:SS"), c.expected) << c.id;
    }
    // Only the fields the pattern names appear, in the pattern's order, so the time of day is
    // dropped here.
    EXPECT_EQ(HtmlHelper::formatTimestamp("20240301081502", "DD.MM.YYYY"), "01.03.2024");
}

// A result in the containers' layout: key, flows, packets, bytes.
class VolumeResult {
  public:
    VolumeResult() {
        const std::pair<const char*, OutputColumn::Kind> layout[] = {
            {"key", OutputColumn::Kind::Text},
            {"flows", OutputColumn::Kind::Number},
            {"packets", OutputColumn::Kind::Number},
            {"bytes", OutputColumn::Kind::Number},
        };
        for (const auto& [name, kind] : layout) {
            // Each column lives in columns_ behind a unique_ptr, so the raw pointers in result
            // stay valid as the vector grows; result never owns them.
            columns_.push_back(std::make_unique<OutputColumn>(name, kind));
            result.push_back(columns_.back().get());
        }
    }
    void add(const std::string& key, std::uint64_t flows, std::uint64_t packets,
             std::uint64_t bytes) {
        // Rows are numbered by the order of add calls: the first add is row 0, as the order lists
        // in the tests assume.
        qxreports::AggregateContainer::addRow(result, key, flows, packets, bytes);
    }
    AggregateResult result;

  private:
    std::vector<std::unique_ptr<OutputColumn>> columns_;
};

// Four columns matching VolumeResult: a left-aligned text key and three right-aligned numbers with
// no extra class; firstStripe stays 0, so the first row is "e".
HtmlTableRow reportLayout() {
    HtmlTableRow row;
    row.addColumn(false, "", "left");
    row.addColumn(true, "", "right");
    row.addColumn(true, "", "right");
    row.addColumn(true, "", "right");
    row.striped = true;
    row.addStripe("e");
    row.addStripe("ne");
    return row;
}

// The tests write the digit group separator as "_".
std::string readable(std::string text) {
    const std::string separator = qxreports::kDigitGroupSeparator;
    // Every occurrence is replaced, so 9000 written with the separator comes back as "9_000".
    for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator))
        text.replace(at, separator.size(), "_");
    return text;
}

TEST(HtmlHelper, TableRowsFollowTheLayout) {
    AggregateResult result;
    std::vector<std::unique_ptr<OutputColumn>> columns;
    columns.push_back(std::make_unique<OutputColumn>("key", OutputColumn::Kind::Text));
    columns.push_back(std::make_unique<OutputColumn>("count", OutputColumn::Kind::Number));
    for (auto& c : columns)
        result.push_back(c.get());
    // Values go in alternately per column: row 0 is ("a<b", 7) and row 1 is ("c", 9000).
    result[0]->addText("a<b");
    result[1]->addNumber(7);
    result[0]->addText("c");
    result[1]->addNumber(9000);

    HtmlTableRow row;
    row.text = "r";
    row.addColumn(false, "", "left");
    row.addColumn(true, "num", "right");
    row.addColumn(true, "", "");  // past the result's columns: an empty cell
    row.striped = true;
    row.addStripe("e");
    row.addStripe("ne");
    // Rows take stripes from index 1, so the first shown row is "ne" and the next wraps to "e".
    row.firstStripe = 1;

    // Without a "bytes" column there are no shares and the summary counts rows only.
    EXPECT_EQ(readable(HtmlHelper::aggregateContInTableRowsOrdered(result, row, {1, 5, 0})),
              "<tr class=\"r ne\"><td class=\"left\" title=\"c\">c</td>"
              "<td class=\"right num\" data-value=\"9000\">9_000</td><td></td></tr>\n"
              "<tr class=\"r e\"><td class=\"left\" title=\"a&lt;b\">a&lt;b</td>"
              "<td class=\"right num\" data-value=\"7\">7</td><td></td></tr>\n"
              "<tr class=\"coverage\"><td colspan=\"3\">All 2 rows</td></tr>\n");
    // Sorting by column 1 is expected to put the larger count first, 9000 before 7, the same as
    // order {1, 0}.
    EXPECT_EQ(HtmlHelper::aggregateContInTableRowsSorted(result, row, 1),
              HtmlHelper::aggregateContInTableRowsOrdered(result, row, {1, 0}));
    // Order {0} shows only row 0, which still takes the first stripe "ne"; one of two rows gives
    // "Top 1 of 2 rows".
    EXPECT_EQ(HtmlHelper::aggregateContInTableRowsOrdered(result, row, {0}),
              "<tr class=\"r ne\"><td class=\"left\" title=\"a&lt;b\">a&lt;b</td>"
              "<td class=\"right num\" data-value=\"7\">7</td><td></td></tr>\n"
              "<tr class=\"coverage\"><td colspan=\"3\">Top 1 of 2 rows</td></tr>\n");
}

TEST(HtmlHelper, VolumeRowsShowUnitsSharesAndCoverage) {
    VolumeResult volumes;
    volumes.add("srv-db.office.example", 1, 100, 21113127501);
    volumes.add("10.2.0.6", 1234, 3, 900);
    volumes.add("ws-007.office.example", 3, 16, 2000000000);
    // Shares are of all bytes: 21113127501 + 2000000000 + 900 = 23113128401, so row 0 is 91.3% and
    // row 2 is 8.7%. The shown 23113127501 bytes are 99.999996% of the total, written as 100.0%.
    // Byte cells show units with the exact count in the title, and dotted names gain <wbr> after
    // each dot. The coverage colspan is 5: four layout columns plus the share.
    EXPECT_EQ(
        readable(
            HtmlHelper::aggregateContInTableRowsOrdered(volumes.result, reportLayout(), {0, 2})),
        "<tr class=\"e\"><td class=\"left\" title=\"srv-db.office.example\">"
        "srv-db.<wbr>office.<wbr>example</td>"
        "<td class=\"right\" data-value=\"1\">1</td><td class=\"right\" data-value=\"100\">100</td>"
        "<td class=\"right\" data-value=\"21113127501\" title=\"21_113_127_501 bytes\">21.1 GB</td>"
        "<td class=\"share\" style=\"--share:91.3%\">91.3%</td></tr>\n"
        "<tr class=\"ne\"><td class=\"left\" title=\"ws-007.office.example\">"
        "ws-007.<wbr>office.<wbr>example</td>"
        "<td class=\"right\" data-value=\"3\">3</td><td class=\"right\" data-value=\"16\">16</td>"
        "<td class=\"right\" data-value=\"2000000000\" title=\"2_000_000_000 bytes\">2.00 GB</td>"
        "<td class=\"share\" style=\"--share:8.7%\">8.7%</td></tr>\n"
        "<tr class=\"coverage\"><td colspan=\"5\" title=\"23_113_128_401 bytes in total\">"
        "Top 2 of 3 rows, 100.0% of 23.1 GB</td></tr>\n");
}

// On a page to work in the key links down and shows a second line; the rest of the row stays.
TEST(HtmlHelper, KeyCellsLinkAndShowASecondLine) {
    VolumeResult volumes;
    volumes.add("srv-db.office.example", 1, 100, 500);
    volumes.add("a&b", 2, 3, 400);
    // Only row 0 gets a link, a note and a note title; every other row gets an empty KeyCell.
    const HtmlHelper::KeyCells keyCells = [](unsigned row) {
        return row == 0 ? HtmlHelper::KeyCell{"?a=1&b=<x>", "10.2.0.5 +1", "10.2.0.5 10.2.0.9"}
                        : HtmlHelper::KeyCell{};
    };
    const std::string plain =
        HtmlHelper::aggregateContInTableRowsOrdered(volumes.result, reportLayout(), {0, 1});
    const std::string linked = HtmlHelper::aggregateContInTableRowsOrdered(
        volumes.result, reportLayout(), {0, 1}, keyCells);
    const std::string key =
        "<td class=\"left\" title=\"srv-db.office.example\">srv-db.<wbr>office.<wbr>example</td>";
    const std::string linkedKey =
        "<td class=\"left\" title=\"srv-db.office.example\"><a href=\"?a=1&amp;b=&lt;x&gt;\">"
        "srv-db.<wbr>office.<wbr>example</a><span class=\"note\" title=\"10.2.0.5 10.2.0.9\">"
        "10.2.0.5 +1</span></td>";
    std::string expected = plain;
    // Only the first key cell may differ between the plain and the linked output: the href is
    // escaped, the name sits inside the link and the note follows in a span.
    expected.replace(expected.find(key), key.size(), linkedKey);
    EXPECT_EQ(linked, expected);
    // Without a link or a note a key cell is the plain one.
    EXPECT_NE(linked.find("<td class=\"left\" title=\"a&amp;b\">a&amp;b</td>"), std::string::npos);
}

TEST(HtmlHelper, EmptyResultSaysNoTrafficMatched) {
    VolumeResult volumes;
    // The colspan is 5 even with no rows, because the bytes column still brings a share column.
    const std::string empty =
        "<tr class=\"empty\"><td colspan=\"5\">No traffic matched these filters.</td></tr>\n";
    EXPECT_EQ(HtmlHelper::aggregateContInTableRowsOrdered(volumes.result, reportLayout(), {}),
              empty);
    // Sorted output with no rows is the same empty row.
    EXPECT_EQ(HtmlHelper::aggregateContInTableRowsSorted(volumes.result, reportLayout(), 3), empty);
    // Rows that are there but not shown are not "no traffic".
    volumes.add("a", 1, 1, 10);
    // One row exists but none is shown: this gives a coverage row with 0.0% of 10 B, not the empty
    // row.
    EXPECT_EQ(HtmlHelper::aggregateContInTableRowsOrdered(volumes.result, reportLayout(), {}),
              "<tr class=\"coverage\"><td colspan=\"5\" title=\"10 bytes in total\">"
              "Top 0 of 1 rows, 0.0% of 10 B</td></tr>\n");
}

}  // namespace
