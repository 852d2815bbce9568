// What one report request came to: the page, or why there is none. Made by the factory that
// names the case, so that each case carries what it needs and nothing else.
#pragma once

#include <string>
#include <vector>

class AbstractReport;

namespace tabulon {

struct RunOutcome {
    enum class Kind {
        Page,            // the page was written and read back
        RequestRefused,  // the request names no installed report, or a value is missing or wrong
        Failure,         // the installation, a service or the report failed
        Busy,            // other requests of the root held it for the whole wait
    };

    // The page `text` that `report` wrote to `file`.
    static RunOutcome page(std::string text, std::string file, AbstractReport& report);
    // `page`: the report's page that shows the refused request again with what is wrong
    // beside the values; empty when there is none (the response then makes its own).
    static RunOutcome refused(std::string message, std::string page = {});
    static RunOutcome failure(std::string message);
    static RunOutcome busy(std::string message);

    // The program's exit status: 0 for a page, 1 for a refused request, 2 for a failure, 3 when
    // the root stayed busy.
    int exitStatus() const;

    Kind kind;
    // The page's text (Page), or the report's page of a refused request (RequestRefused).
    std::string pageText;
    // Where the page was written, as the operating system names it (Page).
    std::string pageFile;
    // The report that wrote the page (Page): the tables for scripts are read from it.
    AbstractReport* report = nullptr;
    // A sentence for the user (RequestRefused, Failure, Busy).
    std::string message;
    // The reports an error page offers instead: the installed ones when the request named
    // none that is, else the request's own.
    std::vector<std::string> reports;
    // The tables as data when the request asked for them (format=json or csv), with their
    // Content-Type; both empty when the answer is the page.
    std::string data;
    std::string dataType;

  private:
    RunOutcome(Kind kind, std::string message) : kind(kind), message(std::move(message)) {}
};

}  // namespace tabulon
