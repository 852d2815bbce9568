// Texts of the store (host names come from DNS, hosts files and CSV files) made safe for the
// CSV tables: cells that a spreadsheet would not take for a formula. (Valid UTF-8 everywhere
// comes from flowstore::replaceNonUtf8.)
#pragma once

#include <string>
#include <string_view>

namespace tabulon {

// A text cell that a spreadsheet would read as a formula (it starts with =, +, -, @, a tab or a
// carriage return) gets a leading apostrophe, which spreadsheets show as text and hide.
std::string spreadsheetText(std::string text);

}  // namespace tabulon
