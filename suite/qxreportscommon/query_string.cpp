/*
 * Splits a query string into key and value pairs and decodes each part. hexValue gives a digit's
 * value or -1, and decodeQueryComponent turns '+' into a blank and a complete %XX into one byte.
 */
#include "suite/qxreportscommon/query_string.h"

namespace qxreports {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string decodeQueryComponent(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            // Two hex digits make the byte: "%3C" gives 3*16+12 = 60, which is '<'. An escape
            // missing a digit or with a non-hex digit goes to the else branch, and its '%' is
            // copied as it stands.
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> parseQueryString(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    // Only one leading '?' is removed.
    if (!query.empty() && query.front() == '?')
        query.remove_prefix(1);
    while (!query.empty()) {
        size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        // The split at '&' comes before decoding, so an encoded %26 inside a value does not split
        // it. Empty pieces from "&&" or a trailing '&' are skipped.
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (pair.empty())
            continue;
        // The first '=' splits, so "a=b=c" gives key a and value b=c, and no '=' gives an empty
        // value. Duplicate keys are all kept, in order.
        size_t equals = pair.find('=');
        std::string_view key = pair.substr(0, equals);
        std::string_view value =
            equals == std::string_view::npos ? std::string_view{} : pair.substr(equals + 1);
        pairs.emplace_back(decodeQueryComponent(key), decodeQueryComponent(value));
    }
    return pairs;
}

}  // namespace qxreports
