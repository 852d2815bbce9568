/*
 * Builds query strings for request links. encodeQueryComponent percent-encodes every byte outside
 * the unreserved set, queryLink joins the encoded key=value pairs after a leading '?', and
 * withValue edits a copy of the pairs before they are linked.
 */
#include "suite/qxreportscommon/request_link.h"

#include <cstdio>

namespace qxreports {

std::string encodeQueryComponent(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' ||
                           c == '~';
        if (plain) {
            out += c;
        } else {
            char escaped[4];
            // Hex is upper case with two digits per byte, so a space gives %20 and '&' gives %26.
            // The buffer holds those three characters plus the terminator.
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            out += escaped;
        }
    }
    return out;
}

std::string queryLink(const QueryPairs& pairs) {
    std::string link = "?";
    for (const auto& [key, value] : pairs) {
        if (link.size() > 1)
            link += '&';
        link += encodeQueryComponent(key) + '=' + encodeQueryComponent(value);
    }
    return link;
}

QueryPairs withValue(QueryPairs pairs, const std::string& key, const std::string& value) {
    for (auto& pair : pairs) {
        if (pair.first == key) {
            pair.second = value;
            return pairs;
        }
    }
    pairs.emplace_back(key, value);
    return pairs;
}

}  // namespace qxreports
