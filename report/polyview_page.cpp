// The report's output hook: the fourteen keywords of the template and the page file, and the
// keywords of a page to work in when the template holds them.
#include "report/polyview_report.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/native_path.h"
#include "platform/text_mode.h"
#include "report/report_errors.h"
#include "report/traffic_chart.h"
#include "suite/ktbmain/error_log.h"
#include "suite/ktbmain/ktb_exceptions.h"
#include "suite/ktbmain/ktb_installation.h"
#include "suite/qxreportscommon/address_column.h"
#include "suite/qxreportscommon/html_helper.h"
#include "suite/qxreportscommon/traffic_details.h"
#include "suite/qxreportscommon/xml_helper.h"

namespace {

constexpr const char* kDatePattern = "YYYY-MM-DD HH:NN:SS";

// The keyword of the filter form: a template that holds it makes a page to work in.
constexpr const char* kFormKeyword = "#FilterForm#";

// At most this many of a host's addresses are listed on hover.
constexpr std::size_t kAddressesShown = 16;

// The key cells of a table: a link down to the key, and a named host's address under its name
// ("10.2.0.5", or "10.2.0.5 +2" with every address on hover).
HtmlHelper::KeyCells keyCells(const qxreport::PageRequest& page, const char* dimension,
                              const AggregateResult& result) {
    const OutputColumn* addresses = nullptr;
    for (const OutputColumn* column : result)
        if (column->name() == qxreports::kAddressColumn)
            addresses = column;
    return [&page, dimension, &result, addresses](unsigned row) {
        const std::string key = result.at(0)->textAt(row);
        const std::string list = addresses != nullptr ? addresses->textAt(row) : std::string();
        HtmlHelper::KeyCell cell{qxreport::drillDownLink(page, dimension, key, list), {}, {}};
        const std::vector<std::string> all = qxreports::addressesIn(list);
        if (all.empty() || list == key)
            return cell;
        cell.note = all.front();
        if (all.size() > 1)
            cell.note += " +" + std::to_string(all.size() - 1);
        for (std::size_t i = 0; i < all.size() && i < kAddressesShown; ++i)
            cell.noteTitle += (i > 0 ? " " : "") + all[i];
        if (all.size() > kAddressesShown)
            cell.noteTitle += " and " + std::to_string(all.size() - kAddressesShown) + " more";
        return cell;
    };
}

}  // namespace

void qxreport::buildTableLayout(HtmlTableRow& row) {
    row.clear();
    row.addColumn(false, "", "left");
    row.addColumn(true, "", "right");
    row.addColumn(true, "", "right");
    row.addColumn(true, "", "right");
    row.striped = true;
    row.addStripe("e");
    row.addStripe("ne");
}

int PolyviewReport::writeReport() {
    html->reset();
    recordHeaderKeywords();
    if (html->holds(kFormKeyword)) {
        const qxreport::PageRequest page = pageRequest({});
        recordWorkingKeywords(page, false);
        recordTables(&page);
    } else {
        recordTables(nullptr);
    }
    html->processReport();
    return writePage();
}

std::string PolyviewReport::refusal_page(const qxreports::RequestProblems& problems) {
    verifyTemplate();
    if (!html->holds(kFormKeyword))
        return {};
    html->reset();
    recordHeaderKeywords();
    recordWorkingKeywords(pageRequest(problems), true);
    // The containers hold no rows of this request.
    const std::string none =
        "<tr class=\"empty\"><td colspan=\"5\">No rows: the request was refused.</td></tr>\n";
    for (const char* table :
         {"#SourceHostTable#", "#DestHostTable#", "#ProtocolsTable#", "#ServicesTable#"})
        html->addKeyword(table, none);
    html->processReport();
    return platform::toTextMode(html->result());
}

void PolyviewReport::recordTables(const qxreport::PageRequest* page) {
    HtmlTableRow layout;
    std::vector<unsigned> indices;
    auto rows = [&](const char* dimension, const AggregateResult& result) {
        return page != nullptr
                   ? HtmlHelper::aggregateContInTableRowsOrdered(result, layout, indices,
                                                                 keyCells(*page, dimension, result))
                   : HtmlHelper::aggregateContInTableRowsOrdered(result, layout, indices);
    };

    qxreport::buildTableLayout(layout);
    AggregateResult& sources = selectTopRows(*sourceHosts, indices);
    html->addKeyword("#SourceHostTable#", rows("source", sources));

    AggregateResult& destinations = selectTopRows(*destinationHosts, indices);
    html->addKeyword("#DestHostTable#", rows("destination", destinations));

    qxreport::buildTableLayout(layout);
    protocols->finishResult();
    AggregateResult& protocolRows = protocols->completedResult();
    XmlHelper::sortAggregateCont(protocolRows, 3, indices);
    html->addKeyword("#ProtocolsTable#",
                     page != nullptr
                         ? rows("protocol", protocolRows)
                         : HtmlHelper::aggregateContInTableRowsSorted(protocolRows, layout, 3));

    AggregateResult& serviceRows = selectTopRows(*services, indices);
    qxreport::buildTableLayout(layout);
    html->addKeyword("#ServicesTable#", rows("service", serviceRows));
}

void PolyviewReport::recordWorkingKeywords(const qxreport::PageRequest& page, bool refused) {
    html->addKeyword(kFormKeyword, qxreport::filterForm(page));
    html->addKeyword("#FiltersInForce#", qxreport::filtersInForce(page));
    std::string chart;
    const qxreports::TrafficDetails* details = qxreports::trafficDetailsOf(containers());
    const qxreports::TrafficSeries* series = details != nullptr ? details->series() : nullptr;
    if (!refused && series != nullptr && html->holds("#TrafficChart#"))
        chart = qxreport::trafficChart(*series);
    html->addKeyword("#TrafficChart#", chart);
}

qxreport::PageRequest PolyviewReport::pageRequest(qxreports::RequestProblems problems) {
    qxreport::PageRequest page;
    page.reportName = reportName;
    for (const ReportFilter::Item& item : filter.items())
        page.filters.emplace_back(item.name, item.value);
    page.topCount = requestValue(qxreport::kTopCountKey);
    page.configuredTopCount = topCount;
    page.problems = std::move(problems);
    page.now = HtmlHelper::generated("YYYYMMDDHHNNSS");
    if (qxreports::TrafficDetails* details = qxreports::trafficDetailsOf(containers())) {
        try {
            page.choices = details->choices(page.value("period_from"), page.value("period_to"));
        } catch (const KTB_BaseException&) {
            // A store that cannot be read offers nothing: the fields take free text.
        }
    }
    return page;
}

qxreports::RequestProblems PolyviewReport::checkRequest() {
    const std::string problem = qxreport::topCountProblem(requestValue(qxreport::kTopCountKey));
    if (problem.empty())
        return {};
    return {{qxreport::kTopCountKey, problem}};
}

std::uint32_t PolyviewReport::rowLimit() const {
    const std::string asked = requestValue(qxreport::kTopCountKey);
    if (asked.empty() || !qxreport::topCountProblem(asked).empty())
        return topCount;
    return static_cast<std::uint32_t>(std::stoul(asked));
}

void PolyviewReport::recordHeaderKeywords() {
    auto value = [this](const char* name) { return HtmlHelper::filterValue(&filter, name); };
    // The address mask is the more precise choice, so it wins over the host mask.
    auto preferred = [&value](const char* address, const char* host) {
        std::string chosen = value(address);
        return chosen.empty() ? value(host) : chosen;
    };

    // The display name comes from the configuration file, not from the template's markup.
    html->addKeyword("#ReportFullName#", HtmlHelper::escape(fullName()));
    html->addKeyword("#GeneratedDate#", HtmlHelper::generated(kDatePattern));
    html->addKeyword("#PeriodFromDate#",
                     HtmlHelper::formatTimestamp(value("period_from"), kDatePattern));
    html->addKeyword("#PeriodToDate#",
                     HtmlHelper::formatTimestamp(value("period_to"), kDatePattern));
    html->addKeyword("#SourceHostIp#", HtmlHelper::formatFilterValue(
                                           preferred("source_address_mask", "source_host_mask")));
    html->addKeyword("#DestHostIp#", HtmlHelper::formatFilterValue(
                                         preferred("dest_address_mask", "dest_host_mask")));
    html->addKeyword("#Protocol#", HtmlHelper::formatFilterValue(value("protocol")));
    html->addKeyword("#Service#", HtmlHelper::formatFilterValue(value("service")));
    html->addKeyword("#AdapterName#", HtmlHelper::formatFilterValue(value("adapter_name")));
    char number[16];
    std::snprintf(number, sizeof number, "%u", rowLimit());
    html->addKeyword("#TopCount#", number);
}

AggregateResult& PolyviewReport::selectTopRows(qxreports::AggregateContainer& container,
                                               std::vector<unsigned>& indices) {
    container.finishResult();
    AggregateResult& result = container.completedResult();
    XmlHelper::sortAggregateCont(result, 3, indices);
    if (indices.size() > rowLimit())
        indices.resize(rowLimit());
    return result;
}

int PolyviewReport::writePage() {
    if (outputStream.is_open())
        outputStream.close();
    outputStream.clear();
    errno = 0;
    outputStream.open(platform::nativePath(outputFile), std::ios::out | std::ios::trunc);
    if (outputStream.fail() || outputStream.bad())
        return outputFailed();
    // The page is written as the Windows C run-time writes a text-mode file.
    errno = 0;
    outputStream << platform::toTextMode(html->result());
    outputStream.close();
    // A page cut short (a full disk) is no page: the caller must not take it as written.
    if (outputStream.fail() || outputStream.bad())
        return outputFailed();
    return 0;
}

int PolyviewReport::outputFailed(ktb::SourcePosition where) {
    const int error = ktb::lastErrorNumber();
    // The language file's text is data, so it is filled here and logged through "%s".
    ktb::logError(error, "%s", qxreport::messageText("FT_PV00005", outputFile), where);
    return -1;
}
