// The report's output hook: the fourteen keywords of the template and the page file.
#include "report/polyview_report.h"

#include <cerrno>
#include <cstdio>

#include "platform/native_path.h"
#include "platform/text_mode.h"
#include "report/report_errors.h"
#include "suite/ktbmain/error_log.h"
#include "suite/ktbmain/ktb_installation.h"
#include "suite/qxreportscommon/html_helper.h"
#include "suite/qxreportscommon/xml_helper.h"

namespace {

constexpr const char* kDatePattern = "YYYY-MM-DD HH:NN:SS";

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

    HtmlTableRow layout;
    std::vector<unsigned> indices;

    qxreport::buildTableLayout(layout);
    AggregateResult& sources = selectTopRows(*sourceHosts, indices);
    html->addKeyword("#SourceHostTable#",
                     HtmlHelper::aggregateContInTableRowsOrdered(sources, layout, indices));

    AggregateResult& destinations = selectTopRows(*destinationHosts, indices);
    html->addKeyword("#DestHostTable#",
                     HtmlHelper::aggregateContInTableRowsOrdered(destinations, layout, indices));

    qxreport::buildTableLayout(layout);
    protocols->finishResult();
    html->addKeyword("#ProtocolsTable#", HtmlHelper::aggregateContInTableRowsSorted(
                                             protocols->completedResult(), layout, 3));

    AggregateResult& serviceRows = selectTopRows(*services, indices);
    qxreport::buildTableLayout(layout);
    html->addKeyword("#ServicesTable#",
                     HtmlHelper::aggregateContInTableRowsOrdered(serviceRows, layout, indices));

    html->processReport();
    return writePage();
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
    std::snprintf(number, sizeof number, "%u", topCount);
    html->addKeyword("#TopCount#", number);
}

AggregateResult& PolyviewReport::selectTopRows(qxreports::AggregateContainer& container,
                                               std::vector<unsigned>& indices) {
    container.finishResult();
    AggregateResult& result = container.completedResult();
    XmlHelper::sortAggregateCont(result, 3, indices);
    if (indices.size() > topCount)
        indices.resize(topCount);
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
