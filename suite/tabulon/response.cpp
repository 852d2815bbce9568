#include "suite/tabulon/response.h"

#include "suite/qxreportscommon/html_helper.h"

namespace tabulon {

std::string errorPage(const std::string& message) {
    return "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
           "<title>Report error</title>\n"
           "<style>body { font-family: sans-serif; margin: 2em; } "
           "p.error { color: #8b1a1a; }</style>\n"
           "</head>\n<body>\n<h1>No report</h1>\n<p class=\"error\">" +
           HtmlHelper::escape(message) + "</p>\n</body>\n</html>\n";
}

void writeCgiResponse(std::ostream& out, const RunOutcome& outcome) {
    const char* status = "200 OK";
    if (outcome.kind == RunOutcome::Kind::RequestRefused)
        status = "400 Bad Request";
    if (outcome.kind == RunOutcome::Kind::Failure)
        status = "500 Internal Server Error";
    if (outcome.kind == RunOutcome::Kind::Busy)
        status = "503 Service Unavailable";
    const bool data = outcome.kind == RunOutcome::Kind::Page && !outcome.dataType.empty();
    const std::string& body = data                                     ? outcome.data
                              : outcome.kind == RunOutcome::Kind::Page ? outcome.pageText
                                                                       : errorPage(outcome.message);
    out << "Status: " << status << "\r\n"
        << "Content-Type: " << (data ? outcome.dataType : "text/html; charset=utf-8") << "\r\n"
        << "Content-Length: " << body.size() << "\r\n"
        << "Cache-Control: no-store\r\n";
    if (outcome.kind == RunOutcome::Kind::Busy)
        out << "Retry-After: 5\r\n";
    out << "\r\n" << body;
    out.flush();
}

void writeCommandLineResult(std::ostream& out, std::ostream& err, const RunOutcome& outcome) {
    if (outcome.kind == RunOutcome::Kind::Page && !outcome.dataType.empty()) {
        out << outcome.data;
    } else if (outcome.kind == RunOutcome::Kind::Page) {
        out << outcome.pageFile << '\n';
    } else {
        err << "tabulon: " << outcome.message << '\n';
    }
}

}  // namespace tabulon
