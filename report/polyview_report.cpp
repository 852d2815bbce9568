/*
 * Sets up the poly_view report. The constructor fixes the output page file and adds every traffic
 * filter. init runs the base setup, finds the four aggregate containers by name and builds the
 * template reader, while initConfig reads the rows per table and the template path from the
 * report's configuration section. Because the template reader is built from templatePath, that
 * path must already be set when init reaches it.
 */
#include "report/polyview_report.h"

#include <ace/Dynamic_Service.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include "report/report_errors.h"
#include "suite/ktbmain/ktb_exceptions.h"
#include "suite/ktbmain/ktb_installation.h"
#include "suite/qxreportscommon/report_page_file.h"
#include "suite/qxreportscommon/traffic_filters.h"

PolyviewReport::PolyviewReport() : BaseReport("poly_view", "polyview_PrepareData", "CreateScope") {
    // The page file's path comes from rootPath and the report name.
    outputFile = qxreports::reportPageFile(rootPath, reportName);

    for (const qxreports::TrafficFilter& item : qxreports::kTrafficFilters)
        filter.add_item(item.key, item.environment, item.parameter, item.required);
}

PolyviewReport::~PolyviewReport() = default;

int PolyviewReport::init(int argc, char** argv) {
    if (BaseReport::init(argc, argv) != 0)
        qxreport::failInit("%s\n", "FT_PV00001");
    findContainers();
    html = std::make_unique<HtmlReport>(templatePath);
    return 0;
}

// The containers a request prepares are the ones the report reads, in this table's order.
void PolyviewReport::findContainers() {
    // A name with no registered service fails initialization, and the failure names the container.
    const std::pair<const char*, qxreports::AggregateContainer**> wanted[] = {
        {"VolumeBySourceHost", &sourceHosts},
        {"VolumeByDestinationHost", &destinationHosts},
        {"VolumeByProtocol", &protocols},
        {"VolumeByServices", &services},
    };
    for (const auto& [name, member] : wanted) {
        *member = ACE_Dynamic_Service<qxreports::AggregateContainer>::instance(name);
        if (*member == nullptr)
            qxreport::failInit("%s\n", "FT_PV00002", name);
        useContainer(**member);
    }
}

int PolyviewReport::initConfig() {
    BaseReport::initConfig();

    std::string text;
    if (config->getString(configSection, "topcount", text) != 0) {
        throw KTB_BadServiceInitializationException(
            qxreport::messageText("FT_REPCOM00016", "topcount"));
    }
    topCount = qxreport::parseTopCount(text);

    if (config->getString(configSection, "template", templatePath) != 0) {
        throw KTB_BadServiceInitializationException(
            qxreport::messageText("FT_REPCOM00016", "template"));
    }
    // The configured template path is joined onto rootPath.
    templatePath = ktb::joinPath(rootPath, templatePath);
    return 0;
}

// Text with no leading digits reads as 0, "5000000000" clamps to 2147483647, and "-1" stays -1 and
// casts to 4294967295.
std::uint32_t qxreport::parseTopCount(const std::string& text) {
    // strtoll reads what atol reads, without atol's undefined overflow. The suite's 32-bit
    // long saturates instead of wrapping, so a huge count keeps every row rather than none.
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    value = std::clamp<long long>(value, std::numeric_limits<std::int32_t>::min(),
                                  std::numeric_limits<std::int32_t>::max());
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
}
