// Ordering the rows of an aggregate container's result.
#pragma once

#include <vector>

#include "suite/qxreportscommon/output_column.h"

namespace XmlHelper {

// Replaces `indices` by all row indices of `result`, ordered by the numeric value of `column`,
// largest first; rows with equal values keep their order. A column the result does not have
// leaves the rows in their order.
void sortAggregateCont(const AggregateResult& result, int column, std::vector<unsigned>& indices);

}  // namespace XmlHelper
