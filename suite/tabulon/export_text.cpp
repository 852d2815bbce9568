#include "suite/tabulon/export_text.h"

namespace tabulon {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed sequence that starts at `at`, or 0. Follows the table of
// well-formed byte sequences of the Unicode standard (3.9, table 3-7).
std::size_t sequenceLength(std::string_view text, std::size_t at, std::size_t& validPrefix) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    validPrefix = 0;
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;  // no overlong forms
        if (lead == 0xED)
            high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    validPrefix = 1;
    for (std::size_t i = 1; i < length; ++i) {
        if (at + i >= text.size())
            return 0;
        const unsigned char next = byte(at + i);
        const unsigned char min = i == 1 ? low : 0x80, max = i == 1 ? high : 0xBF;
        if (next < min || next > max)
            return 0;
        ++validPrefix;
    }
    return length;
}

}  // namespace

std::string validUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        std::size_t prefix = 0;
        const std::size_t length = sequenceLength(text, at, prefix);
        if (length > 0) {
            out.append(text.substr(at, length));
            at += length;
        } else {
            // The maximal subpart of a sequence is replaced as one, a lone bad byte alone.
            out.append(kReplacement);
            at += prefix > 0 ? prefix : 1;
        }
    }
    return out;
}

std::string spreadsheetText(std::string text) {
    if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string::npos)
        text.insert(text.begin(), '\'');
    return text;
}

}  // namespace tabulon
