/*
 * Renders the report's request form and the list of filters in force, builds drill-down links, and
 * checks the rows-per-table value. Every output starts from a PageRequest, whose report name,
 * filters in their order and rows value make the query pairs that pairs() returns. Each link is
 * those pairs with values changed, passed to qxreports::queryLink. Three field tables drive both
 * the form and the in-force list, and a problem recorded against a key marks that field and is
 * linked from it through aria-describedby.
 */
#include "report/filter_form.h"

#include <algorithm>

#include "suite/qxreportscommon/html_helper.h"
#include "suite/qxreportscommon/period_choices.h"

namespace qxreport {

namespace {

using HtmlHelper::escape;

// Decides the control for a field. Adapter and Protocol become selects when choices exist, Service
// gets a datalist, and Stamp gets a 14-wide input. Stamp fields are also left out of the in-force
// list.
enum class Input { Text, Stamp, Adapter, Protocol, Service };

struct Field {
    const char* key;
    const char* label;
    const char* hint;
    Input input;
};

// The fields by group, in the order of the filters' declaration within each.
const Field kPeriod[] = {
    {"period_from", "From", "YYYYMMDDHHNNSS", Input::Stamp},
    {"period_to", "To", "22220101000000: open end", Input::Stamp},
};
const Field kTraffic[] = {
    {"adapter_name", "Adapter", "", Input::Adapter},
    {"protocol", "Protocol", "", Input::Protocol},
    {"service", "Service", "a name or a port", Input::Service},
};
const Field kHosts[] = {
    {"source_address_mask", "Source address", "like 10.1.*.*", Input::Text},
    {"source_host_mask", "Source host", "* for any characters", Input::Text},
    {"dest_address_mask", "Destination address", "like 10.1.*.*", Input::Text},
    {"dest_host_mask", "Destination host", "* for any characters", Input::Text},
};

// kMostRows bounds both the values that topCountProblem accepts and whether the configured count
// is offered as a choice.
constexpr std::uint32_t kRowChoices[] = {5, 10, 25, 50, 100, 500};
constexpr std::uint32_t kMostRows = 100000;

// A key found in none of the three tables gives nullptr, and filtersInForce then skips that
// filter.
const Field* fieldOf(const std::string& key) {
    for (const Field& f : kPeriod)
        if (key == f.key)
            return &f;
    for (const Field& f : kTraffic)
        if (key == f.key)
            return &f;
    for (const Field& f : kHosts)
        if (key == f.key)
            return &f;
    return nullptr;
}

// Returns the first problem recorded for the key, or empty when there is none.
std::string problemOf(const PageRequest& request, const std::string& key) {
    for (const qxreports::RequestProblem& problem : request.problems)
        if (problem.key == key)
            return problem.message;
    return {};
}

std::string option(const std::string& value, const std::string& text, bool selected) {
    return "<option value=\"" + escape(value) + "\"" + (selected ? " selected" : "") + ">" +
           escape(text) + "</option>";
}

// A select of "any" and the stored values; a value the store does not hold stays selectable.
std::string select(const std::string& id, const std::string& name, const std::string& value,
                   std::vector<std::string> choices, const std::string& describedBy) {
    // `choices` is a copy, so appending leaves the request's list alone. Example: choices eth0 and
    // ppp0 with stored value tun1 give the options any, eth0, ppp0, tun1, with tun1 selected; an
    // empty value selects any.
    if (!value.empty() && std::find(choices.begin(), choices.end(), value) == choices.end())
        choices.push_back(value);
    std::string html = "<select id=\"" + id + "\" name=\"" + name + "\"" + describedBy + ">" +
                       option("", "any", value.empty());
    for (const std::string& choice : choices)
        html += option(choice, choice, choice == value);
    return html + "</select>";
}

std::string control(const PageRequest& request, const Field& field, const std::string& id,
                    const std::string& describedBy) {
    const std::string value = request.value(field.key);
    const qxreports::TrafficChoices& choices = request.choices;
    // A select is used only when the store offers choices; otherwise the field falls back to a
    // text input.
    if (field.input == Input::Adapter && !choices.adapters.empty())
        return select(id, field.key, value, choices.adapters, describedBy);
    if (field.input == Input::Protocol && !choices.protocols.empty())
        return select(id, field.key, value, choices.protocols, describedBy);
    std::string html = "<input id=\"" + id + "\" name=\"" + field.key + "\" value=\"" +
                       escape(value) + "\" autocomplete=\"off\"" + describedBy;
    if (field.input == Input::Stamp)
        html += " size=\"14\"";
    // A datalist only suggests values, so any name or port can still be typed.
    if (field.input == Input::Service && !choices.services.empty()) {
        html += " list=\"" + id + "-choices\"><datalist id=\"" + id + "-choices\">";
        for (const std::string& service : choices.services)
            html += "<option value=\"" + escape(service) + "\"></option>";
        return html + "</datalist>";
    }
    return html + ">";
}

// A label, the field, its hint and what is wrong with its value.
std::string field(const PageRequest& request, const Field& f) {
    const std::string id = std::string("f-") + f.key;
    const std::string problem = problemOf(request, f.key);
    std::string describedBy;
    // Lists the problem first, then the hint, separated by a blank, for example "f-service-problem
    // f-service-hint".
    if (!problem.empty())
        describedBy += id + "-problem";
    if (*f.hint)
        describedBy += (describedBy.empty() ? "" : " ") + id + "-hint";
    std::string attributes = describedBy.empty() ? "" : " aria-describedby=\"" + describedBy + "\"";
    if (!problem.empty())
        attributes += " aria-invalid=\"true\"";
    std::string html = "<div class=\"field" + std::string(problem.empty() ? "" : " wrong") +
                       "\"><label for=\"" + id + "\">" + f.label + "</label>" +
                       control(request, f, id, attributes);
    if (*f.hint)
        html += "<small id=\"" + id + "-hint\">" + escape(f.hint) + "</small>";
    if (!problem.empty())
        html += "<p class=\"problem\" id=\"" + id + "-problem\">" + escape(problem) + "</p>";
    return html + "</div>\n";
}

std::string rowsField(const PageRequest& request) {
    const std::string id = std::string("f-") + kTopCountKey;
    const std::string problem = problemOf(request, kTopCountKey);
    std::vector<std::string> values;
    for (std::uint32_t rows : kRowChoices)
        values.push_back(std::to_string(rows));
    // The configured count joins the choices unless it exceeds kMostRows or is already listed. For
    // example, 20 gives 5, 10, 25, 50, 100, 500, 20.
    const std::string configured = std::to_string(request.configuredTopCount);
    if (request.configuredTopCount <= kMostRows &&
        std::find(values.begin(), values.end(), configured) == values.end())
        values.push_back(configured);
    // A requested value outside the list is added, so the select still shows what was asked, even
    // a value that topCountProblem refuses.
    if (!request.topCount.empty() &&
        std::find(values.begin(), values.end(), request.topCount) == values.end())
        values.push_back(request.topCount);
    std::string html =
        "<div class=\"field" + std::string(problem.empty() ? "" : " wrong") + "\"><label for=\"" +
        id + "\">Rows per table</label><select id=\"" + id + "\" name=\"" + kTopCountKey + "\"" +
        (problem.empty() ? "" : " aria-invalid=\"true\" aria-describedby=\"" + id + "-problem\"") +
        ">" + option("", "as configured (" + configured + ")", request.topCount.empty());
    for (const std::string& rows : values)
        html += option(rows, rows, rows == request.topCount);
    html += "</select>";
    if (!problem.empty())
        html += "<p class=\"problem\" id=\"" + id + "-problem\">" + escape(problem) + "</p>";
    return html + "</div>\n";
}

std::string quickChoices(const PageRequest& request) {
    const std::vector<qxreports::PeriodChoice> choices = qxreports::periodChoices(request.now);
    // Without period choices no paragraph is written, and pop_back below is never reached on an
    // empty string.
    if (choices.empty())
        return {};
    std::string html = "<p class=\"quick\">";
    for (const qxreports::PeriodChoice& choice : choices) {
        // Each quick link keeps the whole current request and sets only period_from and period_to
        // to the choice's bounds.
        const qxreports::QueryPairs pairs =
            qxreports::withValue(qxreports::withValue(request.pairs(), "period_from", choice.from),
                                 "period_to", choice.to);
        html += "<a href=\"" + escape(qxreports::queryLink(pairs)) + "\">" + choice.label + "</a> ";
    }
    // Drops the blank written after the last link.
    html.pop_back();
    return html + "</p>\n";
}

// The request without any optional filter: its report, period and rows per table.
qxreports::QueryPairs withoutFilters(const PageRequest& request) {
    qxreports::QueryPairs pairs = request.pairs();
    // Keeps every key but empties the value of each optional filter.
    for (auto& [key, value] : pairs) {
        if (key != "report_name" && key != "period_from" && key != "period_to" &&
            key != kTopCountKey)
            value.clear();
    }
    return pairs;
}

}  // namespace

qxreports::QueryPairs PageRequest::pairs() const {
    // Gives report_name first, then the filters in their given order, then the rows value when one
    // was given.
    qxreports::QueryPairs pairs{{"report_name", reportName}};
    pairs.insert(pairs.end(), filters.begin(), filters.end());
    if (!topCount.empty())
        pairs.emplace_back(kTopCountKey, topCount);
    return pairs;
}

// Returns the first filter with that name. The result is empty both when the filter is absent and
// when it was given empty.
std::string PageRequest::value(const std::string& key) const {
    for (const auto& [name, given] : filters)
        if (name == key)
            return given;
    return {};
}

std::string filterForm(const PageRequest& request) {
    std::string html = "<form class=\"filters\" method=\"get\" aria-label=\"Request\">\n";
    // Only the first problem shapes the banner. A problem without a key shows its own message, and
    // one tied to a field points the operator to the marked field.
    if (!request.problems.empty()) {
        html += "<p class=\"problems\" role=\"alert\">The request was refused: " +
                escape(request.problems.front().key.empty()
                           ? request.problems.front().message
                           : "correct the marked value and show the report again.") +
                "</p>\n";
    }
    html += "<input type=\"hidden\" name=\"report_name\" value=\"" + escape(request.reportName) +
            "\">\n<fieldset class=\"period\"><legend>Period</legend>\n" + quickChoices(request);
    for (const Field& f : kPeriod)
        html += field(request, f);
    html += "</fieldset>\n<fieldset class=\"traffic\"><legend>Traffic</legend>\n";
    for (const Field& f : kTraffic)
        html += field(request, f);
    html += "</fieldset>\n<fieldset class=\"hosts\"><legend>Hosts</legend>\n";
    for (const Field& f : kHosts)
        html += field(request, f);
    html += "</fieldset>\n<div class=\"actions\">\n" + rowsField(request) +
            "<button type=\"submit\">Show report</button>\n<a class=\"clear\" href=\"" +
            escape(qxreports::queryLink(withoutFilters(request))) +
            "\">Clear filters</a>\n</div>\n</form>\n";
    return html;
}

std::string filtersInForce(const PageRequest& request) {
    std::string items;
    int count = 0;
    for (const auto& [key, value] : request.filters) {
        const Field* f = fieldOf(key);
        // Skips empty values, unknown keys and the two period stamps. Each listed filter links to
        // the request with just that value emptied.
        if (value.empty() || f == nullptr || f->input == Input::Stamp)
            continue;
        ++count;
        items += "<li><a href=\"" +
                 escape(qxreports::queryLink(qxreports::withValue(request.pairs(), key, ""))) +
                 "\" title=\"Remove this filter\">" + f->label + " <b>" + escape(value) +
                 "</b> <span aria-hidden=\"true\">\xC3\x97</span></a></li>\n";
    }
    if (count == 0)
        return {};
    // `count` includes only listed filters, so skipped ones never bring up Remove all.
    if (count > 1) {
        items += "<li><a href=\"" + escape(qxreports::queryLink(withoutFilters(request))) +
                 "\">Remove all</a></li>\n";
    }
    return "<ul class=\"in-force\" aria-label=\"Filters in force\">\n" + items + "</ul>\n";
}

std::string drillDownLink(const PageRequest& request, const std::string& dimension,
                          const std::string& key, const std::string& addresses) {
    std::string filter;
    if (dimension == "protocol" || dimension == "service") {
        filter = dimension;
    } else if (dimension == "source" || dimension == "destination") {
        const std::string side = dimension == "source" ? "source" : "dest";
        const bool unnamed = addresses == key;
        if (unnamed && key.find(':') != std::string::npos)
            return {};
        filter = side + (unnamed ? "_address_mask" : "_host_mask");
    } else {
        return {};
    }
    // No link is given when the filter already holds exactly this key.
    if (request.value(filter) == key)
        return {};
    return qxreports::queryLink(qxreports::withValue(request.pairs(), filter, key));
}

std::string topCountProblem(const std::string& value) {
    if (value.empty())
        return {};
    // The six-digit bound keeps stoul within range and still lets 100000 through. "0" and "100001"
    // fail the range check, "1e3" fails the digit test, and an empty value is accepted as the
    // configured count.
    const bool digits =
        value.size() <= 6 && value.find_first_not_of("0123456789") == std::string::npos;
    if (digits && std::stoul(value) >= 1 && std::stoul(value) <= kMostRows)
        return {};
    return "\"" + value + "\" is not a number of rows from 1 to " + std::to_string(kMostRows);
}

}  // namespace qxreport
