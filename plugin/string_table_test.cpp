/*
 * Checks LoadStr on a sample of stored texts and on ids beside each stored range, below all and
 * far above, which must all give empty text.
 */
#include "plugin/string_table.h"

#include <gtest/gtest.h>

namespace {

TEST(LoadStr, KnownIds) {
    EXPECT_EQ(LoadStr(StringId::Description), "Poly-View report...");
    EXPECT_EQ(LoadStr(StringId::Title), "Poly-View");
    EXPECT_EQ(LoadStr(StringId::RequestSymbolExpected),
              "Error in request string: '%c' symbol expected!");
    EXPECT_EQ(LoadStr(StringId::ProtocolItems), "Any IP protocol\nicmp\ntcp\nudp");
    EXPECT_EQ(LoadStr(StringId::CancelButton), "Cancel");
}

TEST(LoadStr, UnknownIdsGiveEmptyText) {
    for (int id : {0, -1, 3999, 4017, 5101, 5104, 1 << 30})
        EXPECT_EQ(LoadStr(id), "") << id;
}

}  // namespace
