// One field of a CSV text (RFC 4180), as every CSV the suite writes needs it: the flows that
// flowgen writes for flowimport and the report's tables for scripts.
#pragma once

#include <string>

namespace flowstore {

// The text as it is, or quoted with its quotes doubled when it holds a comma, a quote or a line
// end (CR or LF), so that a reader takes it back whole.
std::string csvField(const std::string& text);

}  // namespace flowstore
