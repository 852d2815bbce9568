/*
 * Checks shareOfTotal against hand-worked tables and a generated one, and every case asserts that
 * the per-row tenths add up to coveredTenths.
 */
#include "suite/qxreportscommon/table_shares.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

TEST(TableShares, SharesAddUpToTheCoveredFraction) {
    const struct {
        const char* id;
        std::vector<std::uint64_t> shown;
        std::uint64_t total;
        std::vector<unsigned> tenths;
        unsigned covered;
    } cases[] = {
        {"all.rows", {500000, 46000, 284}, 546284, {915, 84, 1}, 1000},
        {"thirds", {1, 1, 1}, 3, {334, 333, 333}, 1000},
        {"cut", {600, 300}, 1000, {600, 300}, 900},
        // 33.3 + 33.3 = 66.6 exactly, but two thirds rounds to 66.7: the first row takes it.
        {"cut.thirds", {1, 1}, 3, {334, 333}, 667},
        {"largest.remainder.wins", {1004, 1006}, 10000, {100, 101}, 201},
        {"tiny.rows", {1, 1}, 1000000, {0, 0}, 0},
        {"no.rows.shown", {}, 1000, {}, 0},
        {"zero.total", {0, 0}, 0, {0, 0}, 0},
        {"large",
         {18000000000000000000u, 400000000000000000u},
         18446744073709551615u,
         {976, 21},
         997},
    };
    // For "thirds", each row scales to 1000 / 3 = 333 with remainder 1. The coverage is (3 * 2000
    // + 3) / 6 = 1000, which leaves one tenth to give, and the first row takes it on the tie,
    // giving 334.
    for (const auto& c : cases) {
        qxreports::TableShares shares = qxreports::shareOfTotal(c.shown, c.total);
        EXPECT_EQ(shares.tenths, c.tenths) << c.id;
        EXPECT_EQ(shares.coveredTenths, c.covered) << c.id;
        EXPECT_EQ(shares.total, c.total) << c.id;
        // Starting the sum at 0u keeps the accumulation unsigned, the same type as coveredTenths.
        EXPECT_EQ(std::accumulate(shares.tenths.begin(), shares.tenths.end(), 0u),
                  shares.coveredTenths)
            << c.id;
    }
}

// Many rows of awkward sizes: the shares never drift away from the covered fraction.
TEST(TableShares, SumHoldsForManyRows) {
    std::vector<std::uint64_t> volumes;
    std::uint64_t total = 0;
    for (std::uint64_t i = 1; i <= 143; ++i) {
        // i * 7919 % 1000 + 1 gives volumes from 1 to 1000 in an irregular pattern, so the
        // remainders differ from row to row.
        volumes.push_back(i * 7919 % 1000 + 1);
        total += volumes.back();
    }
    // Showing 0 rows must give an empty tenths vector and a coverage of 0.
    for (std::size_t shown : {0u, 1u, 10u, 100u, 143u}) {
        std::vector<std::uint64_t> top(volumes.begin(), volumes.begin() + shown);
        qxreports::TableShares shares = qxreports::shareOfTotal(top, total);
        std::uint64_t covered = std::accumulate(top.begin(), top.end(), std::uint64_t{0});
        // The expected coverage repeats the half-up formula. With at most 143 rows of at most 1000
        // each, the 64-bit product cannot overflow.
        EXPECT_EQ(shares.coveredTenths, (covered * 2000 + total) / (2 * total)) << shown;
        EXPECT_EQ(std::accumulate(shares.tenths.begin(), shares.tenths.end(), 0u),
                  shares.coveredTenths)
            << shown;
    }
}

}  // namespace
