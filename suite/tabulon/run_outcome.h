// What one report request came to: the page, or why there is none.
#pragma once

#include <string>

namespace tabulon {

struct RunOutcome {
    enum class Kind {
        Page,            // the page was written and read back
        RequestRefused,  // the request names no installed report or lacks a required value
        Failure,         // the installation, a service or the report failed
    };
    Kind kind = Kind::Failure;
    // The page's text (Page).
    std::string page;
    // Where the page was written, as the operating system names it (Page).
    std::string pageFile;
    // A sentence for the user (RequestRefused, Failure).
    std::string message;
    // The tables as data when the request asked for them (format=json or csv), with their
    // Content-Type; both empty when the answer is the page. (Initialised here, so that the
    // outcomes built without them need not name them.)
    std::string data{};
    std::string dataType{};

    // The program's exit status: 0 for a page, 1 for a refused request, 2 for a failure.
    int exitStatus() const { return kind == Kind::Page ? 0 : kind == Kind::RequestRefused ? 1 : 2; }
};

}  // namespace tabulon
