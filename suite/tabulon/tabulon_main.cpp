// tabulon: the suite's CGI report runner. As a CGI program it answers
// /cgi-bin/Tabulon.exe?report_name=...&... with the report's page; from a command line it
// takes the query as its first argument and prints where the page was written.
#include <malloc.h>

#include <ace/Init_ACE.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "suite/tabulon/installation_root.h"
#include "suite/tabulon/invocation.h"
#include "suite/tabulon/report_runner.h"
#include "suite/tabulon/request_lock.h"
#include "suite/tabulon/response.h"
#include "suite/tabulon/table_export.h"

namespace {

const char* environment(const char* name) {
    return std::getenv(name);
}

// Runs the request while holding the root's request lock, from before the old page is removed
// until the new page has been read back.
tabulon::RunOutcome runLocked(const std::string& root, const std::string& query) {
    using tabulon::RunOutcome;
    const char* timeoutText = environment(tabulon::kLockTimeoutVariable);
    std::optional<std::chrono::milliseconds> timeout = tabulon::parseLockTimeout(timeoutText);
    if (!timeout) {
        return RunOutcome::failure(std::string(tabulon::kLockTimeoutVariable) + "=\"" +
                                   timeoutText + "\" is not a number of seconds from 0 to 86400.");
    }
    tabulon::RequestLock lock(tabulon::lockFileOf(root), *timeout);
    if (lock.state() == tabulon::RequestLock::State::Failed)
        return RunOutcome::failure(lock.problem());
    if (lock.state() == tabulon::RequestLock::State::TimedOut) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", timeout->count() / 1000.0);
        return RunOutcome::busy("The installation root " + root +
                                " stayed busy with other requests for " + seconds + " s (" +
                                tabulon::kLockTimeoutVariable + "); try again later.");
    }
    tabulon::ReportRunner runner(root);
    RunOutcome outcome = tabulon::runWithFormat(runner, query);
    lock.release();
    return outcome;
}

int serve(const tabulon::Invocation& invocation, const char* argv0) {
    std::string root = tabulon::findInstallationRoot(argv0, environment);
    // The report and the containers read the root from the environment.
    ::setenv("FLOWTALLY_ROOT", root.c_str(), 1);
    tabulon::RunOutcome outcome = runLocked(root, invocation.query);
    if (invocation.cgi) {
        tabulon::writeCgiResponse(std::cout, std::cerr, outcome, root);
    } else {
        tabulon::writeCommandLineResult(std::cout, std::cerr, outcome);
    }
    return outcome.exitStatus();
}

}  // namespace

int main(int argc, char** argv) {
    // A short-lived process: memory let go between its steps is kept for the next one instead of
    // returned and faulted in again, page by page.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    std::optional<tabulon::Invocation> invocation =
        tabulon::readInvocation(argc, argv, environment);
    if (!invocation) {
        std::cerr << "usage: tabulon QUERY\n"
                     "  e.g. tabulon 'report_name=poly_view&period_from=20261201000000"
                     "&period_to=22220101000000'\n"
                     "  As a CGI program it reads QUERY_STRING. The installation root is\n"
                     "  FLOWTALLY_ROOT, else the folder above cgi-bin, else the current folder.\n"
                     "  Requests of one root wait for each other up to FLOWTALLY_LOCK_TIMEOUT\n"
                     "  seconds (default 60). Exit status: 0 page, 1 refused, 2 failure, 3 busy.\n";
        return 2;
    }
    ACE::init();
    int status = serve(*invocation, argv[0]);
    ACE::fini();
    return status;
}
