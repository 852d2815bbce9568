// Host name masks: `*` matches any run of characters, everything else stands
// for itself, compared without regard to ASCII case.
#pragma once

#include <string>
#include <string_view>

namespace flowstore {

// The escape character of the LIKE patterns below (used as ESCAPE '\').
inline constexpr char kLikeEscape = '\\';

// The mask as a LIKE pattern: `*` becomes `%`, and `%`, `_` and the escape
// character are escaped so they match only themselves.
std::string hostMaskToLikePattern(std::string_view mask);

}  // namespace flowstore
