// Each shown row's share of a table's whole volume, and how much of the volume the shown rows
// cover. Shares are rounded to tenths of a percent so that they add up exactly to the rounded
// covered fraction: a reader who sums the column finds the figure under the table.
#pragma once

#include <cstdint>
#include <vector>

namespace qxreports {

struct TableShares {
    // Per shown row, in the rows' order: its share of `total`, in tenths of a percent.
    std::vector<unsigned> tenths;
    // The shown rows' volume as a part of `total`, in tenths of a percent, rounded half up.
    unsigned coveredTenths = 0;
    // The volume of every row of the table, shown or not.
    std::uint64_t total = 0;
};

// `shown`: the volume of each shown row; `total`: that of all rows (at least their sum). The
// rounding gives the remaining tenths to the rows with the largest remainders, earlier rows
// first on ties. A total of 0 gives every share and the coverage as 0.
TableShares shareOfTotal(const std::vector<std::uint64_t>& shown, std::uint64_t total);

}  // namespace qxreports
