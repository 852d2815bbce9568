/*
 * Looks for a needle inside the window [from, to) of a text by calling memmem, and turns the
 * pointer it returns into an offset from the start of the text, or -1 when nothing matches.
 */
#include "patcher/text_search.h"

#include <string.h>  // memmem: glibc's two-way search, linear in the worst case

#include <algorithm>

namespace patcher {

long findText(std::string_view text, std::size_t from, std::size_t to, std::string_view needle) {
    // Clamping first makes a start past the end fail: for a text of 5 bytes with from 7 and to 10,
    // `to` becomes 5, and 7 > 5 gives -1.
    to = std::min(to, text.size());
    if (from > to)
        return -1;
    if (needle.empty())
        return static_cast<long>(from);
    const void* hit = memmem(text.data() + from, to - from, needle.data(), needle.size());
    if (hit == nullptr)
        return -1;
    return static_cast<long>(static_cast<const char*>(hit) - text.data());
}

}  // namespace patcher
