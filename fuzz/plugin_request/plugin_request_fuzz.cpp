// Fuzz target: the plug-in's request parser and tokenizer on any request, the stamp conversions,
// and building: a built URL parses back to the values it was built from.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "plugin/date_time_stamp.h"
#include "plugin/request_string.h"
#include "plugin/zel_parse_error.h"

namespace {

// Values as the dialog produces them: no blanks and none of the request's delimiters.
std::string valueFrom(std::string_view& bytes) {
    static constexpr char kAlphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.*_-:";
    if (bytes.empty())
        return {};
    std::size_t length = static_cast<unsigned char>(bytes[0]) % 24;
    bytes.remove_prefix(1);
    std::string value;
    for (; length > 0 && !bytes.empty(); --length, bytes.remove_prefix(1))
        value += kAlphabet[static_cast<unsigned char>(bytes[0]) % (sizeof kAlphabet - 1)];
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);  // ends at a NUL
    try {
        ParseRequest(text.c_str());
    } catch (const ZEL_ParseError&) {
    }

    // Stamps: a stamp of digits that reads writes back the same, or the open end. (Other
    // characters are read by their distance from '0', as the suite's stamps always were.)
    double value = 0;
    const bool digits = text.size() >= 14 && text.find_first_not_of("0123456789") >= 14;
    if (StampToDateTime(text, value) && digits) {
        const std::string back = DateTimeToStamp(value);
        FUZZ_CHECK(back == text.substr(0, 14) || back == FarFutureStamp, "stamp changes");
    }
    if (size >= sizeof(double)) {
        double any;
        std::memcpy(&any, data, sizeof any);
        const CivilDateTime civil = DecodeDateTime(any);
        double encoded = 0;
        FUZZ_CHECK(EncodeDateTime(civil, encoded), "a decoded date does not encode");
        FUZZ_CHECK(DecodeDateTime(encoded) == civil, "date changes");
        DateTimeToStamp(any);
    }

    std::string_view bytes(text);
    RequestChoices choices;
    for (std::string* field :
         {&choices.period_from, &choices.period_to, &choices.adapter_name, &choices.protocol,
          &choices.service, &choices.source_host_mask, &choices.source_address_mask,
          &choices.dest_host_mask, &choices.dest_address_mask})
        *field = valueFrom(bytes);
    const std::string url = BuildRequest(choices);
    const std::size_t query = url.find('?');
    FUZZ_CHECK(query != std::string::npos, "no query in the URL");
    RequestParameters parsed;
    try {
        parsed = ParseRequest(url.c_str() + query);
    } catch (const ZEL_ParseError&) {
        FUZZ_CHECK(false, "a built URL does not parse");
    }
    FUZZ_CHECK(parsed.report_name == PolyviewSymbolicName, "report_name changes");
    FUZZ_CHECK(parsed.period_from == choices.period_from && parsed.period_to == choices.period_to &&
                   parsed.adapter_name == choices.adapter_name &&
                   parsed.protocol == choices.protocol && parsed.service == choices.service &&
                   parsed.source_host_mask == choices.source_host_mask &&
                   parsed.source_address_mask == choices.source_address_mask &&
                   parsed.dest_host_mask == choices.dest_host_mask &&
                   parsed.dest_address_mask == choices.dest_address_mask,
               "a built URL parses to other values");
    return 0;
}
