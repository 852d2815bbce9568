/*
 * Turns a host mask into a SQL LIKE pattern, one character at a time.
 */
#include "suite/flow/host_mask.h"

namespace flowstore {

std::string hostMaskToLikePattern(std::string_view mask) {
    std::string pattern;
    // Twice the mask's size is enough, since each character adds at most two.
    pattern.reserve(mask.size() * 2);
    for (char c : mask) {
        if (c == '*') {
            pattern += '%';
            continue;
        }
        if (c == '%' || c == '_' || c == kLikeEscape)
            pattern += kLikeEscape;
        pattern += c;
    }
    return pattern;
}

}  // namespace flowstore
