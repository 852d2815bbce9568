#include "suite/flow/utf8_text.h"

#include <cstdio>

namespace flowstore {
namespace {

// The length of the well-formed character at the start of `text`, or 0; then `validPrefix` is
// how many of its first bytes could still begin one (the maximal subpart that a decoder
// replaces as a whole). Follows the Unicode standard's table of well-formed byte sequences.
std::size_t characterLength(std::string_view text, std::size_t& validPrefix) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    validPrefix = 0;
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    validPrefix = 1;
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= text.size())
            return 0;
        const unsigned char min = i == 1 ? low : 0x80, max = i == 1 ? high : 0xBF;
        if (byte(i) < min || byte(i) > max)
            return 0;
        ++validPrefix;
    }
    return length;
}

std::size_t characterLength(std::string_view text) {
    std::size_t validPrefix = 0;
    return characterLength(text, validPrefix);
}

}  // namespace

bool isUtf8(std::string_view text) {
    while (!text.empty()) {
        const std::size_t length = characterLength(text);
        if (length == 0)
            return false;
        text.remove_prefix(length);
    }
    return true;
}

std::string escapeNonUtf8(std::string_view text) {
    std::string result;
    while (!text.empty()) {
        std::size_t length = characterLength(text);
        if (length > 0) {
            result.append(text.substr(0, length));
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof(escaped), "\\x%02X", static_cast<unsigned char>(text[0]));
            result += escaped;
            length = 1;
        }
        text.remove_prefix(length);
    }
    return result;
}

std::string replaceNonUtf8(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    while (!text.empty()) {
        std::size_t validPrefix = 0;
        std::size_t length = characterLength(text, validPrefix);
        if (length > 0) {
            result.append(text.substr(0, length));
        } else {
            result.append("\xEF\xBF\xBD");
            length = validPrefix > 0 ? validPrefix : 1;
        }
        text.remove_prefix(length);
    }
    return result;
}

}  // namespace flowstore
