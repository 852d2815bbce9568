/*
 * Prints lines prefixed with the program name, up to linesPerSecond in each whole second of the
 * steady clock, and counts the rest.
 */
#include "suite/collector/rate_limited_log.h"

namespace flowcollect {

RateLimitedLog::RateLimitedLog(std::ostream& out, std::string program, int linesPerSecond)
    : out_(out), program_(std::move(program)), linesPerSecond_(linesPerSecond) {}

void RateLimitedLog::write(const std::string& line, std::int64_t steadyMs) {
    const std::int64_t second = steadyMs / 1000;
    if (second != second_) {
        // The count is printed only when a later second's first line arrives, not when the flood
        // ends.
        if (suppressed_ > 0)
            out_ << program_ << ": " << suppressed_ << " more lines like these not logged\n";
        second_ = second;
        lines_ = 0;
        suppressed_ = 0;
    }
    if (++lines_ <= linesPerSecond_)
        out_ << program_ << ": " << line << "\n";
    else
        ++suppressed_;
}

}  // namespace flowcollect
