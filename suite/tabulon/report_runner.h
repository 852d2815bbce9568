// Runs report requests against an installation root: loads the report services and the
// container services with ACE's service configurator from the root's svc.conf, finds the
// report that a request names and has it write its page.
//
// A failed request never leaves a page behind: the report's page file is removed before
// anything else of the request can fail (even before svc.conf is loaded) and again when the
// report fails, so neither the output folder nor the response can show the page of an earlier
// request. A request whose values the report or its data services refuse is answered with the
// report's page of the refused request (AbstractReport::refusal_page), which is not written.
// Requests of one root must not overlap (RequestLock).
#pragma once

#include <string>

#include "suite/tabulon/run_outcome.h"

namespace tabulon {

class ReportRunner {
  public:
    // `root`: the installation root, as the operating system names it. The process's working
    // directory becomes the root, so that svc.conf may name libraries relative to it.
    explicit ReportRunner(std::string root);
    // Ends every service that svc.conf loaded.
    ~ReportRunner();

    ReportRunner(const ReportRunner&) = delete;
    ReportRunner& operator=(const ReportRunner&) = delete;

    // Runs one request (a query string without '?'). A page outcome names the report that wrote
    // it.
    RunOutcome run(const std::string& query);

  private:
    // Loads svc.conf once; empty on success, else the reason.
    std::string loadServices();
    RunOutcome runReport(const std::string& reportName, const std::string& query);
    // A request that names no installed report, answered with the reports that are.
    RunOutcome unknownReport(std::string message);

    std::string root_;
    bool configuratorOpen_ = false;
    bool servicesLoaded_ = false;
};

}  // namespace tabulon
