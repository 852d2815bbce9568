/*
 * Implements the request cycle that reports share. The constructor registers the report by name;
 * init() parses the service arguments and loads the INI configuration. Each set_filter_* call
 * empties and refills the filter and values_, and then checkValues() gathers problems. process()
 * refuses a request that has problems, and otherwise runs initScope, prepareData, verifyTemplate,
 * writeReport and postProcess, stopping at the first nonzero result.
 */
#include "suite/qxreportscommon/base_report.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include "suite/ktbmain/source_position.h"

#include "suite/ktbmain/error_log.h"
#include "suite/ktbmain/ktb_installation.h"
#include "suite/qxreportscommon/ini_report_config.h"
#include "suite/qxreportscommon/query_string.h"
#include "suite/qxreportscommon/report_registry.h"

namespace {

// The logged error number is whatever lastErrorNumber() holds at the call, so callers set errno to
// 0 where no system call failed.
void logError(const std::string& text, ktb::SourcePosition where = ktb::SourcePosition::here()) {
    ktb::logError(ktb::lastErrorNumber(), "%s\n", text, where);
}

// Tells the requests of one process apart, so that containers sharing work between them
// know which request they are serving.
std::uint64_t nextRequestSerial() {
    static std::atomic<std::uint64_t> serial{0};
    // Pre-increment makes the first serial 1, and the atomic keeps serials distinct across
    // threads.
    return ++serial;
}

}  // namespace

BaseReport::BaseReport(const std::string& reportName, const std::string& prepareRequestName,
                       const std::string& scopeRequestName)
    : reportName(reportName),
      prepareRequestName(prepareRequestName),
      scopeRequestName(scopeRequestName),
      displayName(reportName),
      rootPath(ktb::installationRoot()),
      config(std::make_unique<qxreports::IniReportConfig>()),
      configSection(reportName) {
    // Registered under reportName until the destructor removes it.
    qxreports::ReportRegistry::instance().add(reportName, this);
}

BaseReport::~BaseReport() {
    qxreports::ReportRegistry::instance().remove(reportName, this);
}

int BaseReport::init(int argc, char** argv) {
    if (!arguments_.parse(argc, argv)) {
        logError("BaseReport::init | " + reportName + ": arguments must read --name=value");
        return -1;
    }
    // Without --config, a root "/opt/suite" gives "/opt/suite\config\reports.ini".
    std::string path = arguments_.find("config").value_or(
        ktb::joinPath(ktb::joinPath(rootPath, "config"), "reports.ini"));
    configSection = arguments_.find("section").value_or(reportName);
    auto ini = std::make_unique<qxreports::IniReportConfig>();
    // Cleared so that a stale errno from earlier calls does not show in the failure log.
    errno = 0;
    if (!ini->load(path)) {
        logError("BaseReport::init | " + reportName + ": cannot read the configuration " + path);
        return -1;
    }
    // The configuration is replaced only after a successful load; on failure the previous one
    // stays.
    config = std::move(ini);
    return initConfig();
}

int BaseReport::initConfig() {
    std::string title;
    // A getString result of 0 means the title was found; otherwise the report name is shown.
    displayName = config->getString(configSection, "title", title) == 0 ? title : reportName;
    return 0;
}

int BaseReport::set_filter_argv(int argc, char** argv) {
    // Both stores are emptied, so no value of an earlier request carries over.
    filter.clear_values();
    values_.clear();
    for (int i = 0; i < argc; ++i) {
        std::string_view arg = argv[i] != nullptr ? argv[i] : "";
        size_t equals = arg.find('=');
        // Arguments without "=" are skipped here rather than rejected. "host=a=b" gives key "host"
        // and value "a=b".
        if (equals == std::string_view::npos)
            continue;
        std::string key(arg.substr(0, equals)), value(arg.substr(equals + 1));
        filter.set_value(key, value);
        values_[key] = value;
    }
    return checkValues();
}

int BaseReport::set_filter_env() {
    filter.clear_values();
    values_.clear();
    for (const ReportFilter::Item& item : filter.items()) {
        // The environment is read under each item's secondName, but the value is stored under its
        // name.
        const char* value = std::getenv(item.secondName.c_str());
        if (value != nullptr) {
            filter.set_value(item.name, value);
            values_[item.name] = value;
        }
    }
    return checkValues();
}

int BaseReport::set_filter_cgi(const std::string& query) {
    filter.clear_values();
    values_.clear();
    for (const auto& [key, value] : qxreports::parseQueryString(query)) {
        filter.set_value(key, value);
        values_[key] = value;
    }
    return checkValues();
}

std::string BaseReport::requestValue(const std::string& key) const {
    auto it = values_.find(key);
    // An absent key and an empty value both give "".
    return it == values_.end() ? std::string{} : it->second;
}

qxreports::RequestProblems BaseReport::checkRequest() {
    // Default hook: no problems beyond missing required filters.
    return {};
}

std::string BaseReport::refusal_page(const qxreports::RequestProblems&) {
    return {};
}

int BaseReport::checkValues() {
    problems_.clear();
    // Each missing required filter becomes one problem.
    for (const std::string& name : filter.missing_required())
        problems_.push_back({name, "A value is required."});
    for (qxreports::RequestProblem& problem : checkRequest())
        problems_.push_back(std::move(problem));
    // Called for its log lines as well. Any missing filter already made problems_ non-empty, so
    // the result is only ever 0 or -1.
    const int required = checkRequired();
    return problems_.empty() ? required : -1;
}

std::vector<std::string> BaseReport::missing_filters() const {
    return filter.missing_required();
}

int BaseReport::checkRequired() {
    // Logs one line for each missing filter; process() calling this again logs them again.
    for (const std::string& name : filter.missing_required()) {
        errno = 0;
        logError("BaseReport::set_filter | " + reportName + ": the filter " + name +
                 " has no value");
    }
    return filter.missing_required().empty() ? 0 : -1;
}

int BaseReport::process() {
    // A request whose filters were never completed is refused here as well.
    if (!filter.missing_required().empty())
        return checkRequired();
    if (!problems_.empty())
        return -1;
    // Each step runs only if every step before it returned 0.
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
    // Each run gets a new serial, even for the same report.
    request_ = qxreports::ReportRequest{
        reportName, prepareRequestName, scopeRequestName, {}, nextRequestSerial()};
    for (const ReportFilter::Item& item : filter.items()) {
        // Only filters with a value become parameters, keyed by their thirdName.
        if (!item.value.empty())
            request_.parameters[item.thirdName] = item.value;
    }
    return 0;
}

int BaseReport::prepareData() {
    // Containers run in the order useContainer listed them, and the first failure stops the rest,
    // unlike prepareAll.
    for (qxreports::AggregateContainer* container : containers_) {
        const int result = container->prepare(request_);
        if (result != 0)
            return result;
    }
    return 0;
}

void BaseReport::useContainer(qxreports::AggregateContainer& container) {
    // A report initialised again finds the same containers again.
    if (std::find(containers_.begin(), containers_.end(), &container) == containers_.end())
        containers_.push_back(&container);
}

int BaseReport::postProcess() {
    return 0;
}

int BaseReport::putStream(const std::string& text) {
    // -1 when no output file is open; otherwise the stream's state after the write decides.
    if (!outputStream.is_open())
        return -1;
    outputStream << text;
    return outputStream.good() ? 0 : -1;
}
