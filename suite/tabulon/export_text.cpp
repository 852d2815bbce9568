/*
 * Only the first character is tested. An empty text, or one already starting with an apostrophe,
 * comes back unchanged.
 */
#include "suite/tabulon/export_text.h"

namespace tabulon {

std::string spreadsheetText(std::string text) {
    if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string::npos)
        text.insert(text.begin(), '\'');
    return text;
}

}  // namespace tabulon
