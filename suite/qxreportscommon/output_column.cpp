/*
 * Implements OutputColumn's value access over its packed texts or its numbers, and rowCount over a
 * whole result.
 */
#include "suite/qxreportscommon/output_column.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

void OutputColumn::clear() {
    texts_.clear();
    ends_.clear();
    numbers_.clear();
}

void OutputColumn::assignTexts(std::string texts, std::vector<std::size_t> ends) {
    texts_ = std::move(texts);
    ends_ = std::move(ends);
}

void OutputColumn::assignNumbers(std::vector<std::uint64_t> numbers) {
    numbers_ = std::move(numbers);
}

std::string OutputColumn::textAt(size_t row) const {
    if (row >= size())
        return {};
    // Texts are sliced out of the shared buffer by their end offsets; numbers are printed in
    // decimal.
    return kind_ == Kind::Text ? std::string(text(row)) : std::to_string(numbers_[row]);
}

std::uint64_t OutputColumn::numberAt(size_t row) const {
    if (row >= size())
        return 0;
    if (kind_ == Kind::Number)
        return numbers_[row];
    // strtoull stops at the first non-digit, so "42 hosts" gives 42 and "abc" gives 0.
    return std::strtoull(std::string(text(row)).c_str(), nullptr, 10);
}

size_t rowCount(const AggregateResult& result) {
    if (result.empty())
        return 0;
    // Starting at SIZE_MAX lets the first column set the minimum; a null column counts as 0 rows.
    // Columns of 3 and 2 rows give 2.
    size_t rows = SIZE_MAX;
    for (const OutputColumn* column : result)
        rows = std::min(rows, column != nullptr ? column->size() : 0);
    return rows;
}
