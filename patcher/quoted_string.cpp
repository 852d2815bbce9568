/*
 * Decodes a script line's double-quoted operand into its text, and throws Exception when the
 * opening or the closing quote is missing.
 */
#include "patcher/quoted_string.h"

#include "patcher/exception.h"

namespace patcher {

std::string readQuotedString(std::string_view text) {
    std::size_t at = text.find_first_not_of(" \t");
    if (at == std::string_view::npos || text[at] != '"') {
        throw Exception("String must to be started from '\"'");
    }
    std::string decoded;
    for (++at; at < text.size() && text[at] != '"'; ++at) {
        char c = text[at];
        if (c == '\\') {
            // A backslash as the last character ends the loop at the end of the text, so the
            // closing-quote check below throws.
            if (++at == text.size())
                break;
            c = text[at] == 'n' ? '\n' : text[at] == 't' ? '\t' : text[at];
        }
        decoded.push_back(c);
    }
    if (at >= text.size())
        throw Exception("String must to be finished by '\"'");
    return decoded;
}

}  // namespace patcher
