// The host tables' fifth column: a row's addresses in one text cell, separated by blanks. The
// containers write it, the page and the runner's JSON answer read it as a list.
#pragma once

#include <string>
#include <vector>

namespace qxreports {

inline constexpr const char* kAddressColumn = "addresses";

// The addresses of one cell, in the order they stand; none for an empty cell.
std::vector<std::string> addressesIn(const std::string& cell);

}  // namespace qxreports
