// What the runner sends back: as a CGI program, an HTTP response (headers, a blank line and
// the page or an error page); from a command line, the page's path or the error message.
#pragma once

#include <ostream>
#include <string>

#include "suite/tabulon/run_outcome.h"

namespace tabulon {

// A small self-contained HTML page that shows `message` (escaped).
std::string errorPage(const std::string& message);

// The CGI response for an outcome: 200 with the page (or the tables as data when the request
// asked for them), 400 for a refused request, 500 for a failure, 503 when the root stayed busy,
// each with a Content-Type header.
void writeCgiResponse(std::ostream& out, const RunOutcome& outcome);

// Command line: the page's path (or the tables as data) on `out`, or "tabulon: " and the message on
// `err`.
void writeCommandLineResult(std::ostream& out, std::ostream& err, const RunOutcome& outcome);

}  // namespace tabulon
