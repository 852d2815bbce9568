// What one report request came to: the page, or why there is none.
#pragma once

#include <string>

namespace tabulon {

struct RunOutcome {
    enum class Kind {
        Page,            // the page was written and read back
        RequestRefused,  // the request names no installed report or lacks a required value
        Failure,         // the installation, a service or the report failed
        Busy,            // other requests of the root held it for the whole wait
    };
    Kind kind = Kind::Failure;
    // The page's text (Page).
    std::string page;
    // Where the page was written, as the operating system names it (Page).
    std::string pageFile;
    // A sentence for the user (RequestRefused, Failure, Busy).
    std::string message;
    // The tables as data when the request asked for them (format=json or csv), with their
    // Content-Type; both empty when the answer is the page. (Initialised here, so that the
    // outcomes built without them need not name them.)
    std::string data{};
    std::string dataType{};

    // The program's exit status: 0 for a page, 1 for a refused request, 2 for a failure, 3 when
    // the root stayed busy.
    int exitStatus() const {
        switch (kind) {
            case Kind::Page:
                return 0;
            case Kind::RequestRefused:
                return 1;
            case Kind::Failure:
                return 2;
            case Kind::Busy:
                return 3;
        }
        return 2;
    }
};

}  // namespace tabulon
