// Turning request values and container results into HTML. Every value that comes from outside
// (filter values, names in container results) is HTML-escaped here; callers put the returned
// text into a page as it is.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "suite/qxreportscommon/html_table_row.h"
#include "suite/qxreportscommon/output_column.h"
#include "suite/qxreportscommon/report_filter.h"

namespace HtmlHelper {

// The text with &, <, >, " and ' written as character references.
std::string escape(const std::string& text);

// The value of the filter item with this first name; empty when the request did not give it.
std::string filterValue(const ReportFilter* filter, const std::string& name);

// A filter value for display: escaped, or a muted "any" (<span class="any">) when the request
// did not filter by it, so that the filters in force stand out.
std::string formatFilterValue(const std::string& value);

// A stamp "YYYYMMDDHHNNSS" shown in `pattern`, whose letter groups YYYY, MM, DD, HH, NN and SS
// stand for its parts. A value of another form is shown escaped as it is; "22220101000000",
// the open end of an interval, is shown as "open end".
std::string formatTimestamp(const std::string& value, const std::string& pattern);

// The current local time in `pattern`.
std::string generated(const std::string& pattern);

// One <tr> per listed row, in list order, with the row's cells as the layout gives them, then
// one summary row. Indices past the result's rows are skipped.
//
// Cells: text is escaped, kept whole in a title (the name on hover) and may wrap after dots;
// numbers are written with grouped digits and their exact value in data-value. The numeric
// column whose result column is named "bytes" is the volume: shown in decimal units with the
// exact count in the title, and followed by a "share" cell with the row's part of the volume
// of all the result's rows, as a percentage (also in the cell's --share property, from which
// the style sheet draws a bar). A cell's classes are the layout
// column's alignment and text.
//
// The summary row (class "coverage") says how many of the result's rows are shown and what
// part of the whole volume they carry ("Top 10 of 143 rows, 92.0% of 21.1 GB"); a result
// without rows gives instead a row of class "empty" saying that no traffic matched.
std::string aggregateContInTableRowsOrdered(const AggregateResult& result, const HtmlTableRow& row,
                                            const std::vector<unsigned>& indices);

// All rows of the result, ordered by `column` largest first, laid out as above.
std::string aggregateContInTableRowsSorted(const AggregateResult& result, const HtmlTableRow& row,
                                           int column);

// More for the key cell of one row, on a page to work in: a link around the key (a URL, not
// yet escaped; none when empty) and a second line under it (escaped here), whose whole text
// `noteTitle` shows on hover.
struct KeyCell {
    std::string link;
    std::string note;
    std::string noteTitle;
};
using KeyCells = std::function<KeyCell(unsigned row)>;

// As above, the first text column's cells as `keyCells` gives them for each row.
std::string aggregateContInTableRowsOrdered(const AggregateResult& result, const HtmlTableRow& row,
                                            const std::vector<unsigned>& indices,
                                            const KeyCells& keyCells);

}  // namespace HtmlHelper
