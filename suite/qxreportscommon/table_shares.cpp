#include "suite/qxreportscommon/table_shares.h"

#include <algorithm>
#include <numeric>

namespace qxreports {

TableShares shareOfTotal(const std::vector<std::uint64_t>& shown, std::uint64_t total) {
    TableShares shares;
    shares.total = total;
    shares.tenths.assign(shown.size(), 0);
    if (total == 0)
        return shares;
    using Wide = unsigned __int128;
    Wide covered = 0;
    std::vector<Wide> remainders(shown.size());
    unsigned assigned = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        Wide scaled = Wide{shown[i]} * 1000;
        shares.tenths[i] = static_cast<unsigned>(scaled / total);
        remainders[i] = scaled % total;
        assigned += shares.tenths[i];
        covered += shown[i];
    }
    shares.coveredTenths = static_cast<unsigned>((covered * 2000 + total) / (Wide{total} * 2));
    // The covered figure lies between the sum of the rounded-down shares and that sum plus one
    // tenth per row, so the tenths still to give fit into the rows.
    std::vector<std::size_t> order(shown.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return remainders[a] > remainders[b]; });
    for (std::size_t i = 0; assigned < shares.coveredTenths && i < order.size(); ++i, ++assigned)
        ++shares.tenths[order[i]];
    return shares;
}

}  // namespace qxreports
