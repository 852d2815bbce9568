/*
 * Loads a patch file once and keeps a window (From, To) over it that moves only by searching or by
 * line steps. The text is not modified after the constructor, so windowText can cut the same piece
 * any number of times. Load and search failures throw RunTimeException carrying the script line.
 */
#include "patcher/patch.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "patcher/exception.h"
#include "patcher/text_search.h"
#include "platform/text_mode_file.h"

namespace patcher {

Patch::Patch(const std::string& path, int line) {
    // Cleared first so that the strerror text in the exception comes from this read.
    errno = 0;
    auto text = platform::readRegularTextFile(path);
    if (!text) {
        throw RunTimeException(line, "openPatch", "Can't get size of the file",
                               std::strerror(errno), path);
    }
    if (text->size() > static_cast<std::size_t>(INT_MAX)) {
        throw RunTimeException(line, "openPatch", "Can't allocate memory buffer", "Unknown", "");
    }
    text_ = std::move(*text);
    for (char& c : text_) {
        if (c == '\0' || c == '\r')
            c = ' ';
    }
    from_ = 0;
    to_ = static_cast<int>(text_.size());
}

void Patch::setFrom(std::string_view text, int line) {
    long at = findText(text_, 0, text_.size(), text);
    if (at < 0) {
        throw RunTimeException(line, "setPatchFrom", "Can't set variable From", "String not found",
                               text);
    }
    from_ = static_cast<int>(at);
}

void Patch::setTo(std::string_view text, int line) {
    // The search starts one past From, so an occurrence at From itself is skipped: in "ab ab ab"
    // with From 0, To for "ab" becomes 3.
    long at = findText(text_, static_cast<std::size_t>(from_) + 1, text_.size(), text);
    if (at < 0) {
        throw RunTimeException(line, "setPatchTo", "Can't set variable To", "String not found",
                               text);
    }
    to_ = static_cast<int>(at);
}

void Patch::toNextLine() {
    const int length = static_cast<int>(text_.size());
    while (to_ < length && text_[to_] != '\n')
        ++to_;
    if (to_ < length)
        ++to_;
}

std::string Patch::windowText(int /*line*/) const {
    if (to_ <= from_)
        return {};
    return text_.substr(static_cast<std::size_t>(from_), static_cast<std::size_t>(to_ - from_));
}

}  // namespace patcher
