/*
 * Splits an address cell at single blanks and drops empty pieces, so "a  b" gives {"a", "b"}.
 */
#include "suite/qxreportscommon/address_column.h"

#include <algorithm>

namespace qxreports {

std::vector<std::string> addressesIn(const std::string& cell) {
    std::vector<std::string> list;
    for (std::size_t at = 0; at < cell.size();) {
        // find returns npos after the last blank; min turns that into the end of the cell.
        const std::size_t end = std::min(cell.find(' ', at), cell.size());
        if (end > at)
            list.push_back(cell.substr(at, end - at));
        // After the last piece, `at` passes the size and the loop ends.
        at = end + 1;
    }
    return list;
}

}  // namespace qxreports
