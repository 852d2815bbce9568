// tabulon: the suite's CGI report runner. As a CGI program it answers
// /cgi-bin/Tabulon.exe?report_name=...&... with the report's page; from a command line it
// takes the query as its first argument and prints where the page was written.
#include <ace/Init_ACE.h>

#include <cstdlib>
#include <iostream>

#include "suite/tabulon/installation_root.h"
#include "suite/tabulon/invocation.h"
#include "suite/tabulon/report_runner.h"
#include "suite/tabulon/response.h"
#include "suite/tabulon/table_export.h"

namespace {

const char* environment(const char* name) {
    return std::getenv(name);
}

int serve(const tabulon::Invocation& invocation, const char* argv0) {
    std::string root = tabulon::findInstallationRoot(argv0, environment);
    // The report and the containers read the root from the environment.
    ::setenv("FLOWTALLY_ROOT", root.c_str(), 1);
    tabulon::RunOutcome outcome;
    {
        tabulon::ReportRunner runner(root);
        outcome = tabulon::runWithFormat(runner, invocation.query);
    }
    if (invocation.cgi) {
        tabulon::writeCgiResponse(std::cout, outcome);
    } else {
        tabulon::writeCommandLineResult(std::cout, std::cerr, outcome);
    }
    return outcome.exitStatus();
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<tabulon::Invocation> invocation =
        tabulon::readInvocation(argc, argv, environment);
    if (!invocation) {
        std::cerr << "usage: tabulon QUERY\n"
                     "  e.g. tabulon 'report_name=poly_view&period_from=20261201000000"
                     "&period_to=22220101000000'\n"
                     "  As a CGI program it reads QUERY_STRING. The installation root is\n"
                     "  FLOWTALLY_ROOT, else the folder above cgi-bin, else the current folder.\n";
        return 2;
    }
    ACE::init();
    int status = serve(*invocation, argv[0]);
    ACE::fini();
    return status;
}
