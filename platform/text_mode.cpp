/*
 * Converts between the CR LF line ends of a file on disk and the LF of text in memory. Both
 * directions jump from one line end to the next with memchr and copy the runs in between in bulk.
 * fromTextMode copies its input and converts the copy with the in-place function.
 */
#include "platform/text_mode.h"

#include <cstring>

namespace platform {

std::string fromTextMode(std::string_view raw) {
    std::string text(raw);
    fromTextModeInPlace(text);
    return text;
}

void fromTextModeInPlace(std::string& text) {
    char* data = text.data();
    const size_t size = text.size();
    // With no CR at all the text is already in its final form, so nothing is moved.
    const void* first = std::memchr(data, '\r', size);
    if (first == nullptr)
        return;
    size_t read = static_cast<const char*>(first) - data;
    size_t write = read;
    while (read < size) {
        // data[read] is a CR.
        if (read + 1 < size && data[read + 1] == '\n')
            ++read;  // drop the CR, keep the LF
        // Traced on "a\r\r\nb": the CR at 1 is not followed by LF and is kept; the CR at 2 is
        // dropped and its LF kept; "b" is moved after it, and the resize leaves "a\r\nb".
        data[write++] = data[read++];
        const void* next = std::memchr(data + read, '\r', size - read);
        size_t stop = next ? static_cast<const char*>(next) - data : size;
        // Moves the run up to the next CR, or to the end, down over the gap left by dropped CRs.
        std::memmove(data + write, data + read, stop - read);
        write += stop - read;
        read = stop;
    }
    text.resize(write);
}

std::string toTextMode(std::string_view text) {
    std::string raw;
    // Reserves a thirty-second more than the input, so text with at most one LF in every 32 bytes
    // never grows the buffer again.
    raw.reserve(text.size() + text.size() / 32);
    size_t start = 0;
    while (start < text.size()) {
        const void* hit = std::memchr(text.data() + start, '\n', text.size() - start);
        size_t lf = hit ? static_cast<const char*>(hit) - text.data() : text.size();
        raw.append(text, start, lf - start);
        // Text that does not end in an LF gets no CR LF after its last line.
        if (lf == text.size())
            break;
        raw.append("\r\n");
        start = lf + 1;
    }
    return raw;
}

}  // namespace platform
