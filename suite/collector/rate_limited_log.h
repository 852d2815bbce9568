// Log lines about what senders do wrong, at most a few a second, so that a flood of bad
// input cannot flood the log; the lines left out are counted in the next one.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace flowcollect {

class RateLimitedLog {
  public:
    RateLimitedLog(std::ostream& out, std::string program, int linesPerSecond = 10);

    // `steadyMs` is a clock that never jumps.
    void write(const std::string& line, std::int64_t steadyMs);

  private:
    std::ostream& out_;
    std::string program_;
    int linesPerSecond_;
    std::int64_t second_ = -1;
    int lines_ = 0;
    std::int64_t suppressed_ = 0;
};

}  // namespace flowcollect
