#include "platform/text_mode.h"

#include <cstring>

namespace platform {

std::string fromTextMode(std::string_view raw) {
    std::string text;
    text.reserve(raw.size());
    size_t start = 0;
    while (start < raw.size()) {
        const void* hit = std::memchr(raw.data() + start, '\r', raw.size() - start);
        size_t cr = hit ? static_cast<const char*>(hit) - raw.data() : raw.size();
        text.append(raw, start, cr - start);
        if (cr == raw.size()) break;
        if (cr + 1 < raw.size() && raw[cr + 1] == '\n') {
            text.push_back('\n');
            start = cr + 2;
        } else {
            text.push_back('\r');
            start = cr + 1;
        }
    }
    return text;
}

std::string toTextMode(std::string_view text) {
    std::string raw;
    raw.reserve(text.size() + text.size() / 32);
    size_t start = 0;
    while (start < text.size()) {
        const void* hit = std::memchr(text.data() + start, '\n', text.size() - start);
        size_t lf = hit ? static_cast<const char*>(hit) - text.data() : text.size();
        raw.append(text, start, lf - start);
        if (lf == text.size()) break;
        raw.append("\r\n");
        start = lf + 1;
    }
    return raw;
}

}  // namespace platform
