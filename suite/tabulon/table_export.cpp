/*
 * Exports a finished report's tables as JSON or CSV when the query's format asks for them.
 * runWithFormat checks the format first and lets the runner write the page. Then, for a page from
 * a BaseReport, it builds data from the report's containers. Each container becomes a table whose
 * rows are ordered by column 3, largest first, and a traffic series, when the report has one, is
 * added too. JSON nests tables with columns, totals and rows; CSV flattens everything under one
 * header, with every line repeating the request's values.
 */
#include "suite/tabulon/table_export.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "suite/flow/csv_field.h"
#include "suite/flow/utf8_text.h"
#include "suite/qxreportscommon/address_column.h"
#include "suite/qxreportscommon/base_report.h"
#include "suite/qxreportscommon/html_helper.h"
#include "suite/qxreportscommon/query_string.h"
#include "suite/qxreportscommon/traffic_details.h"
#include "suite/qxreportscommon/xml_helper.h"
#include "suite/tabulon/export_text.h"

namespace tabulon {

namespace {

using flowstore::csvField;

// A text of the request or the store as a CSV cell: valid UTF-8, never a formula.
std::string csvText(const std::string& text) {
    // The text is made valid UTF-8 before spreadsheetText and csvField see it.
    return csvField(spreadsheetText(flowstore::replaceNonUtf8(text)));
}

std::string csvCell(const OutputColumn& column, unsigned row) {
    // Numbers go out bare through to_string and are never quoted; only text passes through
    // csvText.
    return column.kind() == OutputColumn::Kind::Number ? std::to_string(column.numberAt(row))
                                                       : csvText(column.textAt(row));
}

// The column whose numbers order the rows, largest first, as on the page.
constexpr int kVolumeColumn = 3;

// Each byte goes through unsigned char, because tolower of a negative char value is undefined.
std::string lowerCase(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// One container's result, its rows in the page's order.
struct Table {
    std::string name;
    // Points into the container's completed result, so a Table must not outlive the report.
    const AggregateResult* result;
    // Row indexes into result; only the rows listed here are exported, in this order.
    std::vector<unsigned> order;
};

std::vector<Table> tablesOf(BaseReport& report) {
    std::vector<Table> tables;
    for (qxreports::AggregateContainer* container : report.containers()) {
        Table table{container->serviceName(), &container->completedResult(), {}};
        // sortAggregateCont writes the row order into table.order by kVolumeColumn; moving the
        // Table afterwards keeps result pointing at the container.
        XmlHelper::sortAggregateCont(*table.result, kVolumeColumn, table.order);
        tables.push_back(std::move(table));
    }
    return tables;
}

// The traffic over time, as its own table.
constexpr const char* kSeriesName = "TrafficOverTime";

// A host's addresses go out as a JSON array (in CSV as the cell stands), other text as a string.
std::string cellJson(const OutputColumn& column, unsigned row) {
    if (column.kind() == OutputColumn::Kind::Number)
        return std::to_string(column.numberAt(row));
    if (column.name() != qxreports::kAddressColumn)
        return jsonString(column.textAt(row));
    std::string list = "[";
    for (const std::string& word : qxreports::addressesIn(column.textAt(row)))
        list += (list.size() > 1 ? ", " : "") + jsonString(word);
    return list + ']';
}

const qxreports::TrafficSeries* seriesOf(const BaseReport& report) {
    // A report without traffic details, or details without a series, gives null, and the series is
    // left out.
    const qxreports::TrafficDetails* details = qxreports::trafficDetailsOf(report.containers());
    return details != nullptr ? details->series() : nullptr;
}

// Rows are the cells of the interval-by-key grid that have flows; an empty cell counts in neither
// row_count nor the totals. Interval i runs from bounds[i] to bounds[i + 1], so bounds must hold
// intervals() + 1 entries.
std::string seriesJson(const qxreports::TrafficSeries& series) {
    std::string keys;
    for (const std::string& key : series.keys)
        keys += (keys.empty() ? "" : ", ") + jsonString(key);
    std::string rows;
    qxreports::TrafficSeries::Volume total;
    std::size_t count = 0;
    for (std::size_t i = 0; i < series.intervals(); ++i) {
        for (std::size_t k = 0; k < series.keys.size(); ++k) {
            const qxreports::TrafficSeries::Volume& v = series.at(i, k);
            if (v.flows == 0)
                continue;
            ++count;
            total.flows += v.flows;
            total.packets += v.packets;
            total.bytes += v.bytes;
            rows += std::string(rows.empty() ? "\n      " : ",\n      ") +
                    "{\"interval_from\": " + jsonString(series.bounds[i]) +
                    ", \"interval_to\": " + jsonString(series.bounds[i + 1]) +
                    ", \"key\": " + jsonString(series.keys[k]) +
                    ", \"flows\": " + std::to_string(v.flows) +
                    ", \"packets\": " + std::to_string(v.packets) +
                    ", \"bytes\": " + std::to_string(v.bytes) + "}";
        }
    }
    // An empty rows array closes on its own line's bracket; otherwise the closing bracket goes on
    // a new line.
    return "{\n    \"name\": " + jsonString(kSeriesName) +
           ",\n    \"split\": " + jsonString(series.split) +
           ",\n    \"step\": " + jsonString(series.step) + ",\n    \"keys\": [" + keys +
           "],\n    \"columns\": [\"interval_from\", \"interval_to\", \"key\", \"flows\", "
           "\"packets\", \"bytes\"],\n    \"row_count\": " +
           std::to_string(count) + ",\n    \"total\": {\"flows\": " + std::to_string(total.flows) +
           ", \"packets\": " + std::to_string(total.packets) +
           ", \"bytes\": " + std::to_string(total.bytes) + "},\n    \"rows\": [" + rows +
           (rows.empty() ? "]\n  }" : "\n    ]\n  }");
}

// The JSON is built by hand with fixed indentation: strings through jsonString, numbers through
// to_string. "request" lists the report's filter items in their order, not the raw query.
std::string toJson(BaseReport& report, const std::string& generated) {
    std::string out = "{\n  \"report\": " + jsonString(report.report_name()) +
                      ",\n  \"title\": " + jsonString(report.fullName()) +
                      ",\n  \"generated\": " + jsonString(generated) + ",\n  \"request\": {";
    // The first item gets only the indent and later ones a comma before it, so no trailing comma
    // appears; the same pattern repeats for tables, totals and rows.
    const char* separator = "\n    ";
    for (const ReportFilter::Item& item : report.filters().items()) {
        out += separator + jsonString(item.name) + ": " + jsonString(item.value);
        separator = ",\n    ";
    }
    out += "\n  },\n  \"tables\": [";
    separator = "\n    ";
    for (const Table& table : tablesOf(report)) {
        const AggregateResult& result = *table.result;
        out += separator;
        separator = ",\n    ";
        out += "{\n      \"name\": " + jsonString(table.name) + ",\n      \"columns\": [";
        for (std::size_t c = 0; c < result.size(); ++c)
            out += (c > 0 ? ", " : "") + jsonString(result[c]->name());
        out += "],\n      \"row_count\": " + std::to_string(table.order.size()) +
               ",\n      \"total\": {";
        const char* totalSeparator = "";
        // Totals sum only number columns, over the exported rows; text columns get no total.
        for (const OutputColumn* column : result) {
            if (column->kind() != OutputColumn::Kind::Number)
                continue;
            std::uint64_t sum = 0;
            for (unsigned row : table.order)
                sum += column->numberAt(row);
            out += totalSeparator + jsonString(column->name()) + ": " + std::to_string(sum);
            totalSeparator = ", ";
        }
        out += "},\n      \"rows\": [";
        const char* rowSeparator = "\n        ";
        for (unsigned row : table.order) {
            out += rowSeparator;
            rowSeparator = ",\n        ";
            out += '{';
            for (std::size_t c = 0; c < result.size(); ++c) {
                out += (c > 0 ? ", " : "") + jsonString(result[c]->name()) + ": " +
                       cellJson(*result[c], row);
            }
            out += '}';
        }
        // A table with no rows gives "rows": [] on one line.
        out += table.order.empty() ? "]\n    }" : "\n      ]\n    }";
    }
    out += "\n  ]";
    // The series key appears only when the report has a series.
    if (const qxreports::TrafficSeries* series = seriesOf(report))
        out += ",\n  \"series\": " + seriesJson(*series);
    out += "\n}\n";
    return out;
}

// Every table's columns by name, in the order they first appear, then the series' own.
std::vector<std::string> csvColumns(const std::vector<Table>& tables, bool series) {
    std::vector<std::string> names;
    for (const Table& table : tables) {
        for (const OutputColumn* column : *table.result) {
            if (std::find(names.begin(), names.end(), column->name()) == names.end())
                names.push_back(column->name());
        }
    }
    if (series) {
        names.push_back("interval_from");
        names.push_back("interval_to");
    }
    return names;
}

// One line: the request, the table and rank, then a cell per column (empty where the table has
// none of that name).
std::string csvLine(const std::string& request, const std::string& table, std::size_t rank,
                    const std::vector<std::string>& columns,
                    const std::vector<std::pair<std::string, std::string>>& cells) {
    // request arrives already CSV-encoded from toCsv; only the table name is encoded here.
    std::string line = request + ',' + csvText(table) + ',' + std::to_string(rank);
    for (const std::string& name : columns) {
        line += ',';
        // Cells are matched by name: a column the table lacks leaves an empty cell after its
        // comma, and the first cell of a repeated name wins.
        for (const auto& [cellName, text] : cells) {
            if (cellName == name) {
                line += text;
                break;
            }
        }
    }
    return line + "\r\n";
}

std::string toCsv(BaseReport& report) {
    const std::vector<Table> tables = tablesOf(report);
    const qxreports::TrafficSeries* series = seriesOf(report);
    const std::vector<std::string> columns = csvColumns(tables, series != nullptr);
    // Every line carries the request, so lines of several answers can be put together.
    std::string header = "report";
    // The report name goes through csvField only, while the filter values also pass through
    // csvText.
    std::string request = csvField(report.report_name());
    for (const ReportFilter::Item& item : report.filters().items()) {
        header += ',' + csvField(item.name);
        request += ',' + csvText(item.value);
    }
    header += ",table,rank";
    for (const std::string& name : columns)
        header += ',' + csvField(name);
    std::string out = header + "\r\n";
    for (const Table& table : tables) {
        // rank restarts in each table and, through ++rank, starts at 1 and follows the volume
        // order.
        std::size_t rank = 0;
        for (unsigned row : table.order) {
            std::vector<std::pair<std::string, std::string>> cells;
            for (const OutputColumn* column : *table.result)
                cells.emplace_back(column->name(), csvCell(*column, row));
            out += csvLine(request, table.name, ++rank, columns, cells);
        }
    }
    if (series == nullptr)
        return out;
    // Interval by interval; within one, the series in their order (rank), the busiest first.
    for (std::size_t i = 0; i < series->intervals(); ++i) {
        for (std::size_t k = 0; k < series->keys.size(); ++k) {
            const qxreports::TrafficSeries::Volume& v = series->at(i, k);
            if (v.flows == 0)
                continue;
            // Here the rank is the key's position k + 1, not a running count: with keys a, b, c
            // and b empty in an interval, that interval's lines carry ranks 1 and 3.
            out += csvLine(request, kSeriesName, k + 1, columns,
                           {{"key", csvText(series->keys[k])},
                            {"flows", std::to_string(v.flows)},
                            {"packets", std::to_string(v.packets)},
                            {"bytes", std::to_string(v.bytes)},
                            {"interval_from", series->bounds[i]},
                            {"interval_to", series->bounds[i + 1]}});
        }
    }
    return out;
}

}  // namespace

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : flowstore::replaceNonUtf8(text)) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            char escaped[8];
            // Six characters and the terminator fit in eight bytes; a byte value keeps %04x at
            // four digits.
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + '"';
}

// The last format key wins and case is ignored, so format=JSON asks for JSON; a missing or empty
// value means html, and any other value gives nullopt.
std::optional<TableFormat> requestedFormat(const std::string& query) {
    std::string value;
    for (const auto& [key, given] : qxreports::parseQueryString(query)) {
        if (key == "format")
            value = lowerCase(given);
    }
    if (value.empty() || value == "html")
        return TableFormat::Html;
    if (value == "json")
        return TableFormat::Json;
    if (value == "csv")
        return TableFormat::Csv;
    return std::nullopt;
}

std::string exportTables(BaseReport& report, TableFormat format, const std::string& generated) {
    // Any format other than Csv, Html included, gives JSON.
    return format == TableFormat::Csv ? toCsv(report) : toJson(report, generated);
}

RunOutcome runWithFormat(ReportRunner& runner, const std::string& query) {
    std::optional<TableFormat> format = requestedFormat(query);
    // The format is checked before the report runs, so a bad format neither runs a report nor
    // removes its page file.
    if (!format) {
        return RunOutcome::refused("The format of the answer must be html, json or csv.");
    }
    RunOutcome outcome = runner.run(query);
    // Refusals, failures and html requests pass through unchanged; a page turned into data still
    // keeps its pageText and pageFile.
    if (outcome.kind != RunOutcome::Kind::Page || *format == TableFormat::Html)
        return outcome;
    // Export needs a BaseReport's containers and filters; a report of another class gives a
    // failure although its page was written.
    auto* report = dynamic_cast<BaseReport*>(outcome.report);
    if (report == nullptr) {
        return RunOutcome::failure("The report " + outcome.report->report_name() +
                                   " cannot give its tables as data.");
    }
    // The timestamp fills only JSON's "generated" field; toCsv does not use it.
    outcome.data = exportTables(*report, *format, HtmlHelper::generated("YYYY-MM-DDTHH:NN:SS"));
    // header=present tells CSV readers that the first line holds the column names.
    outcome.dataType = *format == TableFormat::Csv ? "text/csv; charset=utf-8; header=present"
                                                   : "application/json; charset=utf-8";
    return outcome;
}

}  // namespace tabulon
