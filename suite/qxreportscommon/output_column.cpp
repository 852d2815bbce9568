#include "suite/qxreportscommon/output_column.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

void OutputColumn::clear() {
    texts_.clear();
    numbers_.clear();
}

std::string OutputColumn::textAt(size_t row) const {
    if (row >= size())
        return {};
    return kind_ == Kind::Text ? texts_[row] : std::to_string(numbers_[row]);
}

std::uint64_t OutputColumn::numberAt(size_t row) const {
    if (row >= size())
        return 0;
    if (kind_ == Kind::Number)
        return numbers_[row];
    return std::strtoull(texts_[row].c_str(), nullptr, 10);
}

size_t rowCount(const AggregateResult& result) {
    if (result.empty())
        return 0;
    size_t rows = SIZE_MAX;
    for (const OutputColumn* column : result)
        rows = std::min(rows, column != nullptr ? column->size() : 0);
    return rows;
}
