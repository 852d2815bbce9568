#include "suite/tabulon/table_export.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "suite/flow/csv_field.h"
#include "suite/qxreportscommon/base_report.h"
#include "suite/qxreportscommon/html_helper.h"
#include "suite/qxreportscommon/query_string.h"
#include "suite/qxreportscommon/xml_helper.h"
#include "suite/tabulon/export_text.h"

namespace tabulon {

namespace {

using flowstore::csvField;

// A text of the request or the store as a CSV cell: valid UTF-8, never a formula.
std::string csvText(const std::string& text) {
    return csvField(spreadsheetText(validUtf8(text)));
}

std::string csvCell(const OutputColumn& column, unsigned row) {
    return column.kind() == OutputColumn::Kind::Number ? std::to_string(column.numberAt(row))
                                                       : csvText(column.textAt(row));
}

// The column whose numbers order the rows, largest first, as on the page.
constexpr int kVolumeColumn = 3;

std::string lowerCase(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// One container's result, its rows in the page's order.
struct Table {
    std::string name;
    const AggregateResult* result;
    std::vector<unsigned> order;
};

std::vector<Table> tablesOf(BaseReport& report) {
    std::vector<Table> tables;
    for (qxreports::AggregateContainer* container : report.containers()) {
        Table table{container->serviceName(), &container->completedResult(), {}};
        XmlHelper::sortAggregateCont(*table.result, kVolumeColumn, table.order);
        tables.push_back(std::move(table));
    }
    return tables;
}

std::string cellJson(const OutputColumn& column, unsigned row) {
    return column.kind() == OutputColumn::Kind::Number ? std::to_string(column.numberAt(row))
                                                       : jsonString(column.textAt(row));
}

std::string toJson(BaseReport& report, const std::string& generated) {
    std::string out = "{\n  \"report\": " + jsonString(report.report_name()) +
                      ",\n  \"title\": " + jsonString(report.fullName()) +
                      ",\n  \"generated\": " + jsonString(generated) + ",\n  \"request\": {";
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
        out += table.order.empty() ? "]\n    }" : "\n      ]\n    }";
    }
    out += "\n  ]\n}\n";
    return out;
}

std::string toCsv(BaseReport& report) {
    const std::vector<Table> tables = tablesOf(report);
    // Every line carries the request, so lines of several answers can be put together.
    std::string header = "report";
    std::string request = csvField(report.report_name());
    for (const ReportFilter::Item& item : report.filters().items()) {
        header += ',' + csvField(item.name);
        request += ',' + csvText(item.value);
    }
    header += ",table,rank";
    if (!tables.empty()) {
        for (const OutputColumn* column : *tables.front().result)
            header += ',' + csvField(column->name());
    }
    std::string out = header + "\r\n";
    for (const Table& table : tables) {
        unsigned rank = 0;
        for (unsigned row : table.order) {
            out += request + ',' + csvField(table.name) + ',' + std::to_string(++rank);
            for (const OutputColumn* column : *table.result)
                out += ',' + csvCell(*column, row);
            out += "\r\n";
        }
    }
    return out;
}

}  // namespace

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : validUtf8(text)) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + '"';
}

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
    return format == TableFormat::Csv ? toCsv(report) : toJson(report, generated);
}

RunOutcome runWithFormat(ReportRunner& runner, const std::string& query) {
    std::optional<TableFormat> format = requestedFormat(query);
    if (!format) {
        return RunOutcome::refused("The format of the answer must be html, json or csv.");
    }
    RunOutcome outcome = runner.run(query);
    if (outcome.kind != RunOutcome::Kind::Page || *format == TableFormat::Html)
        return outcome;
    auto* report = dynamic_cast<BaseReport*>(outcome.report);
    if (report == nullptr) {
        return RunOutcome::failure("The report " + outcome.report->report_name() +
                                   " cannot give its tables as data.");
    }
    outcome.data = exportTables(*report, *format, HtmlHelper::generated("YYYY-MM-DDTHH:NN:SS"));
    outcome.dataType = *format == TableFormat::Csv ? "text/csv; charset=utf-8; header=present"
                                                   : "application/json; charset=utf-8";
    return outcome;
}

}  // namespace tabulon
