// Filling a message template from the language file with its one argument. Message templates
// are data, so they are never used as a printf format: only "%s" takes the argument and "%%"
// gives a percent sign; every other character is kept as it stands.
#pragma once

#include <string>

namespace ktb {

// `pattern` with each "%s" replaced by `argument` and each "%%" by "%".
std::string formatMessage(const std::string& pattern, const std::string& argument);

}  // namespace ktb
