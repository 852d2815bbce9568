/*
 * Renders request values and container results as HTML fragments, escaping every outside string
 * through escape. Fourteen-digit stamps are shown through a letter-group pattern, and generated
 * formats the current local time the same way. The table writer maps layout column c to result
 * column c, finds the volume and key columns, keeps the listed indices that exist, computes each
 * shown row's share of the volume of all rows, then writes one row per index and a closing summary
 * row.
 */
#include "suite/qxreportscommon/html_helper.h"

#include <cctype>
#include <ctime>
#include <optional>

#include "suite/qxreportscommon/table_shares.h"
#include "suite/qxreportscommon/volume_format.h"
#include "suite/qxreportscommon/xml_helper.h"

namespace HtmlHelper {

namespace {

// The stamp that stands for an interval without end.
constexpr const char* kOpenEnd = "22220101000000";

// The result column whose numbers are byte volumes: shown in units, and the base of the
// shares and of the coverage line.
constexpr const char* kVolumeColumn = "bytes";

// The parts of a stamp, in the order of the pattern's letter groups.
struct StampParts {
    std::string year, month, day, hour, minute, second;
};

// Tries the groups in order at each position and copies any other character; "DD/MM/YYYY HH:NN"
// with 00010203040506 gives "03/02/0001 04:05". The literal characters are copied unescaped, hence
// the final escape.
std::string fillPattern(const std::string& pattern, const StampParts& parts) {
    const std::pair<const char*, const std::string*> groups[] = {
        {"YYYY", &parts.year}, {"MM", &parts.month},  {"DD", &parts.day},
        {"HH", &parts.hour},   {"NN", &parts.minute}, {"SS", &parts.second},
    };
    std::string out;
    for (size_t i = 0; i < pattern.size();) {
        bool matched = false;
        for (const auto& [group, value] : groups) {
            if (pattern.compare(i, std::char_traits<char>::length(group), group) == 0) {
                out += *value;
                i += std::char_traits<char>::length(group);
                matched = true;
                break;
            }
        }
        if (!matched)
            out += pattern[i++];
    }
    return escape(out);
}

// An empty value gives no attribute at all, so no empty class or title is written.
std::string attribute(const char* name, const std::string& value) {
    return value.empty() ? std::string{} : std::string(" ") + name + "=\"" + escape(value) + '"';
}

// The stripe cycles with the position in the shown list from firstStripe (negative counts as 0,
// larger wraps): with two stripes and firstStripe 1, positions 0, 1, 2 take stripes 1, 0, 1.
std::string rowClass(const HtmlTableRow& row, size_t position) {
    std::string cls = row.text;
    if (row.striped && !row.stripes.empty()) {
        size_t n = row.stripes.size();
        size_t first = static_cast<size_t>(row.firstStripe < 0 ? 0 : row.firstStripe) % n;
        const std::string& stripe = row.stripes[(first + position) % n].text;
        if (!stripe.empty())
            cls = cls.empty() ? stripe : cls + ' ' + stripe;
    }
    return cls;
}

// A cell's classes: its alignment (the page's style sheet knows "left", "right" and
// "center") and the layout's own class.
std::string cellClass(const HtmlTableColumn& column) {
    // A space is added only when both parts are present.
    if (column.alignment.empty() || column.text.empty())
        return column.alignment + column.text;
    return column.alignment + ' ' + column.text;
}

// Long names may break after a dot, so a host name wraps at its labels, not mid-label.
std::string breakableText(const std::string& text) {
    // The length test is on the unescaped text: 16 characters or fewer get no break points, longer
    // ones a <wbr> after every dot.
    std::string escaped = escape(text);
    if (text.size() <= 16)
        return escaped;
    std::string out;
    for (char c : escaped) {
        out += c;
        if (c == '.')
            out += "<wbr>";
    }
    return out;
}

std::string numberCell(const std::string& cls, std::uint64_t number, bool volume) {
    // data-value always holds the plain decimal count, whatever the visible text.
    std::string exact = std::to_string(number);
    if (!volume)
        return "<td" + attribute("class", cls) + " data-value=\"" + exact + "\">" +
               qxreports::groupDigits(number) + "</td>";
    // The unit is for reading; the exact count stays on the page for the curious and for tools.
    return "<td" + attribute("class", cls) + " data-value=\"" + exact + "\" title=\"" +
           qxreports::groupDigits(number) + " bytes\">" + qxreports::decimalVolume(number) +
           "</td>";
}

std::string shareCell(unsigned tenths) {
    std::string percent = qxreports::percentText(tenths);
    // The bar is drawn by the style sheet from --share, so the cell holds nothing but its text.
    return "<td class=\"share\" style=\"--share:" + percent + "\">" + percent + "</td>";
}

// A key cell with its link and its second line.
std::string keyCell(const std::string& cls, const std::string& text, const KeyCell& more) {
    std::string html = "<td" + attribute("class", cls) + attribute("title", text) + '>';
    html += more.link.empty()
                ? breakableText(text)
                : "<a href=\"" + escape(more.link) + "\">" + breakableText(text) + "</a>";
    if (!more.note.empty()) {
        html += "<span class=\"note\"" + attribute("title", more.noteTitle) + '>' +
                escape(more.note) + "</span>";
    }
    return html + "</td>";
}

// The last row of a table: how much of it is shown, or that nothing matched.
std::string summaryRow(std::size_t cells, std::size_t rows, std::size_t shown,
                       const qxreports::TableShares* shares) {
    // The span covers a whole data row, share cell included when counted. 1 of 1 gives "1 row",
    // 143 of 143 "All 143 rows", 10 of 143 "Top 10 of 143 rows"; shares add the covered percentage
    // and total volume, with exact bytes in the title.
    std::string span = " colspan=\"" + std::to_string(cells) + "\"";
    if (rows == 0)
        return "<tr class=\"empty\"><td" + span + ">No traffic matched these filters.</td></tr>\n";
    std::string text =
        shown == rows ? (rows == 1 ? "1 row" : "All " + std::to_string(rows) + " rows")
                      : "Top " + std::to_string(shown) + " of " + std::to_string(rows) + " rows";
    std::string title;
    if (shares != nullptr) {
        text += ", " + qxreports::percentText(shares->coveredTenths) + " of " +
                qxreports::decimalVolume(shares->total);
        title = " title=\"" + qxreports::groupDigits(shares->total) + " bytes in total\"";
    }
    return "<tr class=\"coverage\"><td" + span + title + ">" + text + "</td></tr>\n";
}

}  // namespace

// Reserving the input's size covers text with nothing to escape; each reference grows the output
// beyond it.
std::string escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string filterValue(const ReportFilter* filter, const std::string& name) {
    if (filter == nullptr)
        return {};
    const ReportFilter::Item* item = filter->find(name);
    return item != nullptr ? item->value : std::string{};
}

std::string formatFilterValue(const std::string& value) {
    return value.empty() ? "<span class=\"any\">any</span>" : escape(value);
}

std::string formatTimestamp(const std::string& value, const std::string& pattern) {
    // Only exactly fourteen digits count as a stamp; the unsigned char cast keeps isdigit defined
    // for bytes above 127. Anything else, an empty value included, is shown escaped as given.
    bool stamp = value.size() == 14;
    for (char c : value)
        stamp = stamp && std::isdigit(static_cast<unsigned char>(c));
    if (!stamp)
        return escape(value);
    if (value == kOpenEnd)
        return "open end";
    return fillPattern(pattern,
                       StampParts{value.substr(0, 4), value.substr(4, 2), value.substr(6, 2),
                                  value.substr(8, 2), value.substr(10, 2), value.substr(12, 2)});
}

std::string generated(const std::string& pattern) {
    // localtime_r fills a local tm rather than a shared one; the strftime layout gives the
    // fourteen digits formatTimestamp accepts.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
    return formatTimestamp(stamp, pattern);
}

std::string aggregateContInTableRowsOrdered(const AggregateResult& result, const HtmlTableRow& row,
                                            const std::vector<unsigned>& indices) {
    // An empty KeyCells tests false below, so the key column is written like any other text
    // column.
    return aggregateContInTableRowsOrdered(result, row, indices, KeyCells{});
}

std::string aggregateContInTableRowsOrdered(const AggregateResult& result, const HtmlTableRow& row,
                                            const std::vector<unsigned>& indices,
                                            const KeyCells& keyCells) {
    const std::size_t rows = rowCount(result);
    const std::size_t columns = row.columns.size();
    // Layout columns past the result get null here and are written as empty cells.
    auto values = [&result](std::size_t c) { return c < result.size() ? result[c] : nullptr; };

    // The volume column, when the layout shows one, is followed by the row's share.
    std::size_t volume = columns;
    // When no numeric column reads a result column named bytes, volume stays equal to columns and
    // no share cell or coverage figures appear.
    for (std::size_t c = 0; c < columns && volume == columns; ++c) {
        if (row.columns[c].numeric && values(c) != nullptr && values(c)->name() == kVolumeColumn)
            volume = c;
    }
    // The key: the first text column the layout shows.
    std::size_t keyColumn = columns;
    for (std::size_t c = 0; c < columns && keyColumn == columns; ++c) {
        if (!row.columns[c].numeric && values(c) != nullptr)
            keyColumn = c;
    }
    std::vector<unsigned> shown;
    // Dropping out-of-range indices here makes shown.size() the count the summary reports; a
    // repeated index stays and is drawn twice.
    for (unsigned index : indices) {
        if (index < rows)
            shown.push_back(index);
    }
    std::optional<qxreports::TableShares> shares;
    if (volume < columns) {
        // The total sums every row of the result, not only the shown ones, so a top-N list's
        // shares can add up to less than 100%.
        std::uint64_t total = 0;
        for (std::size_t r = 0; r < rows; ++r)
            total += values(volume)->numberAt(r);
        std::vector<std::uint64_t> shownVolumes;
        for (unsigned index : shown)
            shownVolumes.push_back(values(volume)->numberAt(index));
        // Volumes are collected in shown order, so shares->tenths is indexed by position, as the
        // loop reads it.
        shares = qxreports::shareOfTotal(shownVolumes, total);
    }

    std::string html;
    for (std::size_t position = 0; position < shown.size(); ++position) {
        const unsigned index = shown[position];
        html += "<tr" + attribute("class", rowClass(row, position)) + '>';
        for (std::size_t c = 0; c < columns; ++c) {
            const HtmlTableColumn& column = row.columns[c];
            const OutputColumn* cellValues = values(c);
            std::string cls = cellClass(column);
            if (cellValues == nullptr) {
                html += "<td" + attribute("class", cls) + "></td>";
            } else if (column.numeric) {
                html += numberCell(cls, cellValues->numberAt(index), c == volume);
            } else if (keyCells && c == keyColumn) {
                html += keyCell(cls, cellValues->textAt(index), keyCells(index));
            } else {
                std::string text = cellValues->textAt(index);
                html += "<td" + attribute("class", cls) + attribute("title", text) + '>' +
                        breakableText(text) + "</td>";
            }
            // shares is set exactly when volume < columns, so this dereference follows the same
            // condition as its creation.
            if (c == volume)
                html += shareCell(shares->tenths[position]);
        }
        html += "</tr>\n";
    }
    // An empty layout writes no summary, not even the "no traffic" row.
    if (columns > 0) {
        html +=
            summaryRow(columns + (shares ? 1 : 0), rows, shown.size(), shares ? &*shares : nullptr);
    }
    return html;
}

std::string aggregateContInTableRowsSorted(const AggregateResult& result, const HtmlTableRow& row,
                                           int column) {
    // sortAggregateCont fills the indices ordered by the column; the ordered writer does the rest.
    std::vector<unsigned> indices;
    XmlHelper::sortAggregateCont(result, column, indices);
    return aggregateContInTableRowsOrdered(result, row, indices);
}

}  // namespace HtmlHelper
