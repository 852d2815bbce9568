#include "suite/qxreportscommon/html_helper.h"

#include <cctype>
#include <ctime>

#include "suite/qxreportscommon/xml_helper.h"

namespace HtmlHelper {

namespace {

// The parts of a stamp, in the order of the pattern's letter groups.
struct StampParts {
    std::string year, month, day, hour, minute, second;
};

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

std::string attribute(const char* name, const std::string& value) {
    return value.empty() ? std::string{} : std::string(" ") + name + "=\"" + escape(value) + '"';
}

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

}  // namespace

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
    return value.empty() ? "*" : escape(value);
}

std::string formatTimestamp(const std::string& value, const std::string& pattern) {
    bool stamp = value.size() == 14;
    for (char c : value)
        stamp = stamp && std::isdigit(static_cast<unsigned char>(c));
    if (!stamp)
        return escape(value);
    return fillPattern(pattern,
                       StampParts{value.substr(0, 4), value.substr(4, 2), value.substr(6, 2),
                                  value.substr(8, 2), value.substr(10, 2), value.substr(12, 2)});
}

std::string generated(const std::string& pattern) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
    return formatTimestamp(stamp, pattern);
}

std::string aggregateContInTableRowsOrdered(const AggregateResult& result, const HtmlTableRow& row,
                                            const std::vector<unsigned>& indices) {
    std::string html;
    size_t rows = rowCount(result);
    size_t position = 0;
    for (unsigned index : indices) {
        if (index >= rows)
            continue;
        html += "<tr" + attribute("class", rowClass(row, position++)) + '>';
        for (size_t c = 0; c < row.columns.size(); ++c) {
            const HtmlTableColumn& column = row.columns[c];
            const OutputColumn* values = c < result.size() ? result[c] : nullptr;
            std::string value;
            if (values != nullptr) {
                value = column.numeric ? std::to_string(values->numberAt(index))
                                       : escape(values->textAt(index));
            }
            html += "<td" + attribute("class", column.text) + attribute("align", column.alignment) +
                    '>' + value + "</td>";
        }
        html += "</tr>\n";
    }
    return html;
}

std::string aggregateContInTableRowsSorted(const AggregateResult& result, const HtmlTableRow& row,
                                           int column) {
    std::vector<unsigned> indices;
    XmlHelper::sortAggregateCont(result, column, indices);
    return aggregateContInTableRowsOrdered(result, row, indices);
}

}  // namespace HtmlHelper
