/*
 * Turns one query into a RunOutcome. run takes report_name from the query and checks it with
 * qxreports::isReportName. It deletes the old page file and loads svc.conf through ACE once per
 * runner. runReport then finds the registered report, feeds it the query and reads back the page
 * it wrote. configuratorOpen_ tells the destructor to close ACE, and servicesLoaded_ makes later
 * loads return at once. Exceptions from the report become failures, and a request that names no
 * usable report is offered the registry's names when the services load.
 */
#include "suite/tabulon/report_runner.h"

#include <ace/Service_Config.h>

#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/native_path.h"
#include "suite/ktbmain/ktb_exceptions.h"
#include "suite/qxreportscommon/abstract_report.h"
#include "suite/qxreportscommon/query_string.h"
#include "suite/qxreportscommon/report_page_file.h"
#include "suite/qxreportscommon/report_registry.h"
#include "suite/qxreportscommon/request_problem.h"

namespace tabulon {

namespace {

namespace fs = std::filesystem;

// The last report_name in the query wins; an absent key leaves the name empty, which run answers
// as naming no report.
std::string reportNameOf(const std::string& query) {
    std::string name;
    for (const auto& [key, value] : qxreports::parseQueryString(query)) {
        if (key == "report_name")
            name = value;
    }
    return name;
}

// "a", "a and b", "a, b and c".
std::string namesList(const std::vector<std::string>& names) {
    // For {"a", "b", "c"}, i=1 adds ", " (2 is not 3) and i=2 adds " and " (3 equals 3), giving
    // "a, b and c"; an empty list gives "".
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

bool readWholeFile(const std::string& path, std::string& text) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream buffer;
    buffer << file.rdbuf();
    text = buffer.str();
    // The read counts as complete when the stream is still good or stopped only at end of file.
    return static_cast<bool>(file) || file.eof();
}

}  // namespace

ReportRunner::ReportRunner(std::string root) : root_(std::move(root)) {}

// ACE is closed only when this runner opened it, so a runner whose open failed or never ran leaves
// the configurator alone.
ReportRunner::~ReportRunner() {
    if (configuratorOpen_)
        ACE_Service_Config::close();
}

RunOutcome ReportRunner::run(const std::string& query) {
    std::string reportName = reportNameOf(query);
    if (reportName.empty())
        return unknownReport("The request names no report (report_name is missing).");
    if (!qxreports::isReportName(reportName))
        return unknownReport("No report named \"" + reportName + "\" is installed.");
    // Before anything that can fail, so that no failure leaves the last request's page.
    std::error_code ignored;
    // The path comes from the root and the name alone, not from the registry, so it can be removed
    // before any service is loaded; a missing file is ignored through the error code.
    fs::remove(platform::nativePath(qxreports::reportPageFile(root_, reportName)), ignored);
    std::string problem = loadServices();
    if (!problem.empty())
        return RunOutcome::failure(problem);
    // A placeholder: the try or one of its handlers always assigns it. Exceptions of other types
    // leave run uncaught.
    RunOutcome outcome = RunOutcome::failure({});
    try {
        outcome = runReport(reportName, query);
    } catch (const KTB_BaseException& error) {
        outcome = RunOutcome::failure(error.message());
    } catch (const std::exception& error) {
        outcome = RunOutcome::failure(error.what());
    }
    // The requested name is added only when runReport left the list empty, so an unknown-report
    // answer keeps the installed names.
    if (outcome.reports.empty())
        outcome.reports.push_back(reportName);
    return outcome;
}

RunOutcome ReportRunner::unknownReport(std::string message) {
    RunOutcome outcome = RunOutcome::refused(std::move(message));
    // Loading the services of an installation that cannot load them only costs the offer.
    if (loadServices().empty())
        outcome.reports = qxreports::ReportRegistry::instance().names();
    // When loading failed, reports stays empty and the error page offers no links.
    return outcome;
}

// A call that has not yet succeeded enters the root and reads svc.conf again, so a failed load is
// retried on the next request.
std::string ReportRunner::loadServices() {
    if (servicesLoaded_)
        return {};
    // The working directory changes here, not in the constructor, so a runner that never loads
    // services leaves it where it was.
    if (::chdir(root_.c_str()) != 0) {
        return "The installation root " + root_ + " cannot be entered: " + std::strerror(errno) +
               ".";
    }
    fs::path configuration = fs::path(root_) / "svc.conf";
    if (!fs::is_regular_file(configuration)) {
        return "The service configuration " + configuration.string() + " is missing.";
    }
    if (!configuratorOpen_) {
        // Only the services of the installation's svc.conf: no static services, no svc.conf
        // of the working directory read behind our back.
        if (ACE_Service_Config::open(ACE_TEXT("tabulon"), ACE_DEFAULT_LOGGER_KEY, true, true) !=
            0) {
            return "The service configurator could not be started.";
        }
        configuratorOpen_ = true;
    }
    int errors = 0;
    try {
        // Any nonzero result, negative included, counts as an incomplete load below.
        errors = ACE_Service_Config::process_file(configuration.c_str());
    } catch (const KTB_BaseException& error) {
        return "A service of " + configuration.string() +
               " could not be initialised: " + error.message();
    }
    if (errors != 0) {
        return "The service configuration " + configuration.string() +
               " could not be loaded completely (see the log).";
    }
    // Set only after a complete load, so a partial one is processed again on the next call.
    servicesLoaded_ = true;
    return {};
}

// Looks the report up in the registry and removes report->output_file(), the path the report
// itself writes, before handing it the query.
RunOutcome ReportRunner::runReport(const std::string& reportName, const std::string& query) {
    AbstractReport* report = qxreports::ReportRegistry::instance().find(reportName);
    if (report == nullptr)
        return unknownReport("No report named \"" + reportName + "\" is installed.");

    std::string pageFile = platform::nativePath(report->output_file());
    std::error_code ignored;
    fs::remove(pageFile, ignored);

    // A nonzero result means the query does not fit the report's filters. Missing filters decide
    // the message; only when none are missing and problems exist is the first problem worded by
    // RequestValueError.
    if (report->set_filter_cgi(query) != 0) {
        const qxreports::RequestProblems problems = report->request_problems();
        const std::vector<std::string> missing = report->missing_filters();
        std::string message =
            !missing.empty() || problems.empty()
                ? "The request lacks a required value (" + namesList(missing) + ")."
                : qxreports::RequestValueError(problems.front()).message();
        return RunOutcome::refused(std::move(message), report->refusal_page(problems));
    }
    int status = 0;
    // The page file is removed on every failing path of process, even for exceptions rethrown to
    // run, so no half-written page stays behind.
    try {
        status = report->process();
    } catch (const qxreports::RequestValueError& refused) {
        fs::remove(pageFile, ignored);
        return RunOutcome::refused(refused.message(), report->refusal_page({refused.problem()}));
    } catch (...) {
        fs::remove(pageFile, ignored);
        throw;
    }
    if (status != 0) {
        fs::remove(pageFile, ignored);
        return RunOutcome::failure("The report " + reportName + " could not be produced (status " +
                                   std::to_string(status) + "; see the log).");
    }
    std::string page;
    // A page that was written but cannot be read is a failure, not a refusal.
    if (!readWholeFile(pageFile, page))
        return RunOutcome::failure("The page " + pageFile + " was written but cannot be read.");
    // The outcome keeps a pointer to the registry's report, so the tables can be exported from it
    // afterwards.
    return RunOutcome::page(std::move(page), pageFile, *report);
}

}  // namespace tabulon
