/*
 * Builds each kind of outcome through its factory, which sets only the fields that kind uses, and
 * maps the kinds to exit statuses.
 */
#include "suite/tabulon/run_outcome.h"

namespace tabulon {

RunOutcome RunOutcome::page(std::string text, std::string file, AbstractReport& report) {
    RunOutcome outcome(Kind::Page, {});
    outcome.pageText = std::move(text);
    outcome.pageFile = std::move(file);
    outcome.report = &report;
    return outcome;
}

RunOutcome RunOutcome::refused(std::string message, std::string page) {
    RunOutcome outcome(Kind::RequestRefused, std::move(message));
    outcome.pageText = std::move(page);
    return outcome;
}

RunOutcome RunOutcome::failure(std::string message) {
    return RunOutcome(Kind::Failure, std::move(message));
}

RunOutcome RunOutcome::busy(std::string message) {
    return RunOutcome(Kind::Busy, std::move(message));
}

int RunOutcome::exitStatus() const {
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
    // Reached only for a value outside the enumerators, which counts as a failure.
    return 2;
}

}  // namespace tabulon
