/*
 * Converts between the query text the host passes in and the report runner's URL that the plug-in
 * hands back. ParseRequest walks the text with ZEL_SimpleParser and stores each value in the
 * RequestParameters member that fieldOf finds for its key; values of unknown keys are read and
 * dropped. BuildRequest writes the fixed path and report_name, then nine key=value pairs in a
 * fixed order. StoreRequest copies the finished string into a caller's fixed-size buffer only when
 * it fits with its NUL.
 */
#include "plugin/request_string.h"

#include <cstring>
#include <string_view>

#include "plugin/zel_simple_parser.h"

namespace {

// Characters that end a value; the random test checks that no parsed value contains any of them.
constexpr const char* ValueDelimiters = "&= \t";

// Linear search over a table of member pointers, comparing keys exactly and with case, so
// "Protocol" gives nullptr and the caller drops its value.
std::string* fieldOf(RequestParameters& p, std::string_view key) {
    struct Field {
        std::string_view key;
        std::string RequestParameters::*member;
    };
    static constexpr Field fields[] = {
        {"report_name", &RequestParameters::report_name},
        {"period_from", &RequestParameters::period_from},
        {"period_to", &RequestParameters::period_to},
        {"adapter_name", &RequestParameters::adapter_name},
        {"adapters_list", &RequestParameters::adapters_list},
        {"protocol", &RequestParameters::protocol},
        {"service", &RequestParameters::service},
        {"source_host_mask", &RequestParameters::source_host_mask},
        {"source_address_mask", &RequestParameters::source_address_mask},
        {"dest_host_mask", &RequestParameters::dest_host_mask},
        {"dest_address_mask", &RequestParameters::dest_address_mask},
    };
    for (const Field& f : fields)
        if (f.key == key)
            return &(p.*f.member);
    return nullptr;
}

}  // namespace

RequestParameters ParseRequest(const char* text) {
    RequestParameters result;
    ZEL_SimpleParser parser(text);
    parser.ExpectChar('?');
    for (;;) {
        const char* ident = parser.ReadIdent();
        if (!ident)
            break;
        const std::string key = ident;
        parser.ExpectChar('=');
        // An ampersand right after the equals sign means an empty value. Without this check
        // ReadUntil would skip the ampersand as a leading delimiter and take the next key as the
        // value, which is what happens to "?protocol= &service=ftp".
        const std::string value = parser.Current() == '&' ? "" : parser.ReadUntil(ValueDelimiters);
        if (std::string* field = fieldOf(result, key))
            *field = value;
        parser.SkipWhite();
        // Anything but an ampersand after a value ends the list without an error, so text after a
        // blank, a second equals sign or a non-identifier key is ignored.
        if (parser.Current() != '&')
            break;
        parser.Advance();
    }
    return result;
}

std::string BuildRequest(const RequestChoices& c) {
    std::string url = "/cgi-bin/Tabulon.exe?report_name=";
    url += PolyviewSymbolicName;
    const std::pair<const char*, const std::string*> pairs[] = {
        {"period_from", &c.period_from},
        {"period_to", &c.period_to},
        {"adapter_name", &c.adapter_name},
        {"protocol", &c.protocol},
        {"service", &c.service},
        {"source_host_mask", &c.source_host_mask},
        {"source_address_mask", &c.source_address_mask},
        {"dest_host_mask", &c.dest_host_mask},
        {"dest_address_mask", &c.dest_address_mask},
    };
    // Every key is written even when its value is empty, and values go in unescaped, so a value
    // holding '&' or '=' parses back differently.
    for (const auto& [key, value] : pairs) {
        url += '&';
        url += key;
        url += '=';
        url += *value;
    }
    return url;
}

bool StoreRequest(const std::string& request, char* buffer, std::size_t capacity) {
    // size() >= capacity keeps room for the NUL: capacity 8 takes at most 7 characters. The check
    // runs before any write, so a refused buffer keeps its old bytes.
    if (!buffer || request.size() >= capacity)
        return false;
    std::memcpy(buffer, request.c_str(), request.size() + 1);
    return true;
}
