#include "qxreportscommon/base_report.h"

#include <cstdlib>
#include <string_view>

#include "ktbmain/ktb_installation.h"
#include "ktbmain/ktb_log_msg.h"
#include "qxreportscommon/aggregate_container_directory.h"
#include "qxreportscommon/ini_report_config.h"
#include "qxreportscommon/query_string.h"
#include "qxreportscommon/report_registry.h"

namespace {

void logError(const char* file, int line, const std::string& text) {
    KTB_Log_Msg* log = KTB_Log_Msg::instance();
    log->conditional_set(file, line, -1, ktb::lastErrorNumber());
    log->log(LM_ERROR, "%s\n", text.c_str());
}

}  // namespace

BaseReport::BaseReport(const std::string& reportName, const std::string& prepareRequestName,
                       const std::string& scopeRequestName)
    : reportName(reportName),
      prepareRequestName(prepareRequestName),
      scopeRequestName(scopeRequestName),
      displayName(reportName),
      rootPath(ktb::installationRoot()),
      config(std::make_unique<IniReportConfig>()),
      configSection(reportName) {
    ReportRegistry::instance().add(reportName, this);
}

BaseReport::~BaseReport() {
    ReportRegistry::instance().remove(reportName, this);
}

int BaseReport::init(int argc, char** argv) {
    if (!arguments_.parse(argc, argv)) {
        logError(__FILE__, __LINE__,
                 "BaseReport::init | " + reportName + ": arguments must read --name=value");
        return -1;
    }
    std::string path = arguments_.find("config").value_or(
        ktb::joinPath(ktb::joinPath(rootPath, "config"), "reports.ini"));
    configSection = arguments_.find("section").value_or(reportName);
    auto ini = std::make_unique<IniReportConfig>();
    errno = 0;
    if (!ini->load(path)) {
        logError(__FILE__, __LINE__,
                 "BaseReport::init | " + reportName + ": cannot read the configuration " + path);
        return -1;
    }
    config = std::move(ini);
    return initConfig();
}

int BaseReport::initConfig() {
    std::string title;
    displayName = config->getString(configSection, "title", title) == 0 ? title : reportName;
    return 0;
}

int BaseReport::set_filter_argv(int argc, char** argv) {
    filter.clear_values();
    for (int i = 0; i < argc; ++i) {
        std::string_view arg = argv[i] != nullptr ? argv[i] : "";
        size_t equals = arg.find('=');
        if (equals == std::string_view::npos)
            continue;
        filter.set_value(std::string(arg.substr(0, equals)), std::string(arg.substr(equals + 1)));
    }
    return checkRequired();
}

int BaseReport::set_filter_env() {
    filter.clear_values();
    for (const ReportFilter::Item& item : filter.items()) {
        const char* value = std::getenv(item.secondName.c_str());
        if (value != nullptr)
            filter.set_value(item.name, value);
    }
    return checkRequired();
}

int BaseReport::set_filter_cgi(const std::string& query) {
    filter.clear_values();
    for (const auto& [key, value] : parseQueryString(query))
        filter.set_value(key, value);
    return checkRequired();
}

int BaseReport::checkRequired() {
    for (const std::string& name : filter.missing_required()) {
        errno = 0;
        logError(
            __FILE__, __LINE__,
            "BaseReport::set_filter | " + reportName + ": the filter " + name + " has no value");
    }
    return filter.missing_required().empty() ? 0 : -1;
}

int BaseReport::process() {
    if (!filter.missing_required().empty())
        return checkRequired();
    int result = initScope();
    if (result == 0)
        result = prepareData();
    if (result == 0)
        result = verifyTemplate();
    if (result == 0)
        result = writeReport();
    if (result == 0)
        result = postProcess();
    return result;
}

int BaseReport::verifyTemplate() {
    return 0;
}

int BaseReport::initScope() {
    request_ = ReportRequest{reportName, prepareRequestName, scopeRequestName, {}};
    for (const ReportFilter::Item& item : filter.items()) {
        if (!item.value.empty())
            request_.parameters[item.thirdName] = item.value;
    }
    return 0;
}

int BaseReport::prepareData() {
    return AggregateContainerDirectory::instance().prepareAll(request_);
}

int BaseReport::postProcess() {
    return 0;
}

int BaseReport::putStream(const std::string& text) {
    if (!outputStream.is_open())
        return -1;
    outputStream << text;
    return outputStream.good() ? 0 : -1;
}
