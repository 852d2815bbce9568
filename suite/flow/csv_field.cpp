/*
 * Quotes a CSV field only when its text would otherwise split or end it.
 */
#include "suite/flow/csv_field.h"

namespace flowstore {

std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        quoted += c;
        // Doubling keeps inner quotes.
        if (c == '"')
            quoted += '"';
    }
    return quoted + '"';
}

}  // namespace flowstore
