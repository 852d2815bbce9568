/*
 * Turns a RunOutcome into output. writeCgiResponse maps each kind to an HTTP status and picks the
 * body among exported data, the report's own page and a generated error page.
 * writeCommandLineResult prints the data, the page's path or the message. errorPage joins a fixed
 * HTML head, a heading and advice per kind, the escaped message with the root removed, and links
 * to the offered reports. The root is removed only from the page text; the log gets the message
 * unchanged.
 */
#include "suite/tabulon/response.h"

#include "suite/qxreportscommon/html_helper.h"

namespace tabulon {

namespace {

using Kind = RunOutcome::Kind;

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    // Searching resumes after the inserted text, so text that a replacement brings in is not
    // replaced again.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// What the reader of an error page can do about it.
std::string advice(Kind kind) {
    // Page has no advice; it leaves the switch and gives the empty string.
    switch (kind) {
        case Kind::RequestRefused:
            return "Correct the request and send it again.";
        case Kind::Failure:
            return "The web server's error log holds the details.";
        case Kind::Busy:
            return "Other requests are running; send the request again in a few seconds.";
        case Kind::Page:
            break;
    }
    return {};
}

// Failure and any other kind, Page included, read "Report failed".
const char* heading(Kind kind) {
    return kind == Kind::RequestRefused ? "Request refused"
           : kind == Kind::Busy         ? "Report busy"
                                        : "Report failed";
}

}  // namespace

std::string withoutRoot(std::string message, const std::string& root) {
    if (root.empty())
        return message;
    // The forms with a separator go first; replacing the bare root first would leave "the
    // installation root/..." behind. Both slash styles are covered.
    replaceAll(message, root + "/", "");
    replaceAll(message, root + "\\", "");
    replaceAll(message, root, "the installation root");
    return message;
}

std::string errorPage(const RunOutcome& outcome, const std::string& root) {
    std::string links;
    // Each name is escaped once and used both in the link's query and as its text; links are
    // joined with commas.
    for (const std::string& report : outcome.reports) {
        const std::string name = HtmlHelper::escape(report);
        links += std::string(links.empty() ? "" : ", ") + "<a href=\"?report_name=" + name + "\">" +
                 name + "</a>";
    }
    // With no reports the paragraph is left out entirely.
    if (!links.empty())
        links = "<p>Reports: " + links + "</p>\n";
    const std::string head =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta name=\"color-scheme\" content=\"light dark\">\n"
        "<title>Report error</title>\n"
        "<style>body { font-family: sans-serif; margin: 2em; } p.error { color: #8b1a1a; } "
        "@media (prefers-color-scheme: dark) { p.error { color: #ff9c9c; } }</style>\n"
        "</head>\n<body>\n";
    // Only the message is escaped; the heading and the advice are fixed texts.
    return head + "<h1>" + heading(outcome.kind) + "</h1>\n<p class=\"error\">" +
           HtmlHelper::escape(withoutRoot(outcome.message, root)) + "</p>\n<p>" +
           advice(outcome.kind) + "</p>\n" + links + "</body>\n</html>\n";
}

void writeCgiResponse(std::ostream& out, std::ostream& log, const RunOutcome& outcome,
                      const std::string& root) {
    // Each later test overrides the status for its own kind, so Page keeps 200.
    const char* status = "200 OK";
    if (outcome.kind == Kind::RequestRefused)
        status = "400 Bad Request";
    if (outcome.kind == Kind::Failure)
        status = "500 Internal Server Error";
    if (outcome.kind == Kind::Busy)
        status = "503 Service Unavailable";
    if (outcome.kind == Kind::Failure || outcome.kind == Kind::Busy)
        log << "tabulon: " << outcome.message << std::endl;
    // A refusal uses its own page only when the report built one; a refusal without one gets the
    // generated error page with status 400.
    const bool data = outcome.kind == Kind::Page && !outcome.dataType.empty();
    const bool page = outcome.kind == Kind::Page ||
                      (outcome.kind == Kind::RequestRefused && !outcome.pageText.empty());
    const std::string body = data   ? outcome.data
                             : page ? outcome.pageText
                                    : errorPage(outcome, root);
    // Content-Length is the byte size of the chosen body, so nothing may be written after it;
    // headers end in CRLF and a blank line.
    out << "Status: " << status << "\r\n"
        << "Content-Type: " << (data ? outcome.dataType : "text/html; charset=utf-8") << "\r\n"
        << "Content-Length: " << body.size() << "\r\n"
        << "Cache-Control: no-store\r\n";
    // Matches the few seconds that the Busy advice asks the reader to wait.
    if (outcome.kind == Kind::Busy)
        out << "Retry-After: 5\r\n";
    out << "\r\n" << body;
    out.flush();
}

void writeCommandLineResult(std::ostream& out, std::ostream& err, const RunOutcome& outcome) {
    // A page itself is not printed here, only its file path; exported data goes to out in full.
    if (outcome.kind == Kind::Page && !outcome.dataType.empty()) {
        out << outcome.data;
    } else if (outcome.kind == Kind::Page) {
        out << outcome.pageFile << '\n';
    } else {
        err << "tabulon: " << outcome.message << '\n';
    }
}

}  // namespace tabulon
