// A totals block's entries read into a vector, for the tests that compare what was stored with
// what they wrote; the store itself reads a block entry by entry.
#pragma once

#include <string_view>
#include <vector>

#include "suite/flowstore/sqlite/totals_block.h"

namespace flowstore {

inline std::vector<BlockEntry> entriesOf(std::string_view block) {
    std::vector<BlockEntry> entries;
    BlockEntry e;
    for (BlockEntries reader(block); reader.next(e);)
        entries.push_back(e);
    return entries;
}

}  // namespace flowstore
