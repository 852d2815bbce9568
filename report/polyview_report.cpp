#include "report/polyview_report.h"

#include <ace/Dynamic_Service.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include "ktbmain/ktb_exceptions.h"
#include "ktbmain/ktb_installation.h"
#include "report/report_errors.h"

PolyviewReport::PolyviewReport() : BaseReport("poly_view", "polyview_PrepareData", "CreateScope") {
    outputFile = rootPath + '\\' + "output" + '\\' + reportName + ".html";

    filter.add_item("period_from", "PERIOD_FROM", "period_from", true);
    filter.add_item("period_to", "PERIOD_TO", "period_to", true);
    filter.add_item("adapter_name", "ADAPTER_NAME", "adapter_name", false);
    filter.add_item("source_address_mask", "SOURCE_ADDRESS", "filter_source_address_mask", false);
    filter.add_item("source_host_mask", "SOURCE_HOST", "filter_source_host_mask", false);
    filter.add_item("dest_address_mask", "DEST_ADDRESS", "filter_dest_address_mask", false);
    filter.add_item("dest_host_mask", "DEST_HOST", "filter_dest_host_mask", false);
    filter.add_item("service", "SERVICE", "filter_service", false);
    filter.add_item("protocol", "PROTOCOL", "filter_protocol", false);
}

PolyviewReport::~PolyviewReport() = default;

int PolyviewReport::init(int argc, char** argv) {
    if (BaseReport::init(argc, argv) != 0) {
        int error = polyview::failureErrorNumber();
        std::string text = polyview::messageText("FT_PV00001");
        polyview::logError(__FILE__, __LINE__, error, "%s\n", text);
        throw KTB_BadServiceInitializationException(text);
    }
    findContainers();
    html = std::make_unique<HtmlReport>(templatePath);
    return 0;
}

void PolyviewReport::findContainers() {
    const std::pair<const char*, AggregateContainer**> wanted[] = {
        {"VolumeBySourceHost", &sourceHosts},
        {"VolumeByDestinationHost", &destinationHosts},
        {"VolumeByProtocol", &protocols},
        {"VolumeByServices", &services},
    };
    for (const auto& [name, member] : wanted) {
        *member = ACE_Dynamic_Service<AggregateContainer>::instance(name);
        if (*member == nullptr) {
            int error = polyview::failureErrorNumber();
            std::string text = polyview::messageText("FT_PV00002", name);
            polyview::logError(__FILE__, __LINE__, error, "%s\n", text);
            throw KTB_BadServiceInitializationException(text);
        }
    }
}

int PolyviewReport::initConfig() {
    BaseReport::initConfig();

    std::string text;
    if (config->getString(configSection, "topcount", text) != 0) {
        throw KTB_BadServiceInitializationException(
            polyview::messageText("FT_REPCOM00016", "topcount"));
    }
    topCount = parseTopCount(text);

    if (config->getString(configSection, "template", templatePath) != 0) {
        throw KTB_BadServiceInitializationException(
            polyview::messageText("FT_REPCOM00016", "template"));
    }
    templatePath = ktb::joinPath(rootPath, templatePath);
    return 0;
}

std::uint32_t parseTopCount(const std::string& text) {
    // strtoll reads what atol reads, without atol's undefined overflow. The suite's 32-bit
    // long saturates instead of wrapping, so a huge count keeps every row rather than none.
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    value = std::clamp<long long>(value, std::numeric_limits<std::int32_t>::min(),
                                  std::numeric_limits<std::int32_t>::max());
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
}
