/*
 * Fills a template by scanning it once: "%s" gives the argument, "%%" gives "%", and every other
 * character is copied.
 */
#include "suite/ktbmain/message_format.h"

namespace ktb {

std::string formatMessage(const std::string& pattern, const std::string& argument) {
    std::string out;
    out.reserve(pattern.size() + argument.size());
    for (size_t i = 0; i < pattern.size(); ++i) {
        // A "%" in the last position, or followed by anything other than "s" or "%", is copied as
        // it stands.
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            if (pattern[i + 1] == 's') {
                out += argument;
                // Skipping past "s" means the inserted argument is never scanned again. Example:
                // "%s" with "%s%n" gives "%s%n".
                ++i;
                continue;
            }
            if (pattern[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

}  // namespace ktb
