/*
 * Checks sortAggregateCont for order, stability, replacement of a stale index vector, and the
 * unknown-column and empty-result cases.
 */
#include "suite/qxreportscommon/xml_helper.h"

#include <gtest/gtest.h>

#include "suite/qxreportscommon/aggregate_container.h"

namespace {

TEST(SortAggregateCont, LargestFirstTiesKeepTheirOrderAndOldIndicesGo) {
    OutputColumn key("key", OutputColumn::Kind::Text);
    OutputColumn bytes("bytes", OutputColumn::Kind::Number);
    const std::pair<const char*, std::uint64_t> rows[] = {
        {"a", 5}, {"b", 9}, {"c", 5}, {"d", 10000000000ull}, {"e", 0}};
    for (const auto& [k, b] : rows) {
        key.addText(k);
        bytes.addNumber(b);
    }
    AggregateResult result{&key, &bytes};
    std::vector<unsigned> indices{7, 7, 7, 7, 7, 7, 7};
    // Bytes 5, 9, 5, 10000000000, 0 sort descending to rows 3, 1, 0, 2, 4. The two 5s keep row 0
    // before row 2, and the seven stale entries are replaced by five.
    XmlHelper::sortAggregateCont(result, 1, indices);
    EXPECT_EQ(indices, (std::vector<unsigned>{3, 1, 0, 2, 4}));

    XmlHelper::sortAggregateCont(result, 5, indices);
    EXPECT_EQ(indices, (std::vector<unsigned>{0, 1, 2, 3, 4}));

    AggregateResult empty;
    XmlHelper::sortAggregateCont(empty, 3, indices);
    EXPECT_TRUE(indices.empty());
}

}  // namespace
