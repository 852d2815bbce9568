// What the runner sends back: as a CGI program, an HTTP response (headers, a blank line and
// the page or an error page); from a command line, the page's path or the error message.
//
// A page goes to whoever can reach the web server, so it never shows where the installation
// lies: paths in its messages are shown relative to the root. The whole message of a failure
// goes to standard error, which the web server writes to its error log.
#pragma once

#include <ostream>
#include <string>

#include "suite/tabulon/run_outcome.h"

namespace tabulon {

// `message` with the installation root taken out of the paths it names ("ROOT/data/flows.db"
// becomes "data/flows.db"; the root alone "the installation root").
std::string withoutRoot(std::string message, const std::string& root);

// A small self-contained HTML page for an outcome without a page of its own: its message
// (escaped, without the root), what to do about it, and links to the reports it offers.
std::string errorPage(const RunOutcome& outcome, const std::string& root);

// The CGI response for an outcome: 200 with the page (or the tables as data when the request
// asked for them), 400 for a refused request (with the report's page of the refused request
// when it has one), 500 for a failure, 503 when the root stayed busy, each with a Content-Type
// header. Failures and a busy root are also written to `log` as "tabulon: MESSAGE".
void writeCgiResponse(std::ostream& out, std::ostream& log, const RunOutcome& outcome,
                      const std::string& root);

// Command line: the page's path (or the tables as data) on `out`, or "tabulon: " and the message on
// `err`.
void writeCommandLineResult(std::ostream& out, std::ostream& err, const RunOutcome& outcome);

}  // namespace tabulon
