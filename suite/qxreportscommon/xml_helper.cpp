#include "suite/qxreportscommon/xml_helper.h"

#include <algorithm>
#include <numeric>

namespace XmlHelper {

void sortAggregateCont(const AggregateResult& result, int column, std::vector<unsigned>& indices) {
    indices.resize(rowCount(result));
    std::iota(indices.begin(), indices.end(), 0u);
    if (column < 0 || static_cast<size_t>(column) >= result.size() || result[column] == nullptr) {
        return;
    }
    const OutputColumn& key = *result[column];
    // Containers mostly deliver their rows in this order already: then there is nothing to do.
    bool ordered = true;
    for (size_t row = 1; ordered && row < indices.size(); ++row)
        ordered = key.numberAt(row - 1) >= key.numberAt(row);
    if (ordered)
        return;
    std::stable_sort(indices.begin(), indices.end(),
                     [&key](unsigned a, unsigned b) { return key.numberAt(a) > key.numberAt(b); });
}

}  // namespace XmlHelper
