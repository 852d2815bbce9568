// One column of an aggregate container's result: either texts (names, addresses) or
// unsigned numbers (flows, packets, bytes). Rows are indices shared by all columns of a result.
// Texts lie back to back in one buffer: a result of hundreds of thousands of hosts costs a few
// allocations, and a container can hand over columns it built without a copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class OutputColumn {
  public:
    enum class Kind { Text, Number };

    OutputColumn(std::string name, Kind kind) : name_(std::move(name)), kind_(kind) {}

    const std::string& name() const { return name_; }
    Kind kind() const { return kind_; }
    size_t size() const { return kind_ == Kind::Text ? ends_.size() : numbers_.size(); }

    void addText(std::string_view text) {
        texts_.append(text);
        ends_.push_back(texts_.size());
    }
    void addNumber(std::uint64_t number) { numbers_.push_back(number); }
    void clear();
    // Replace the values: a text column's texts back to back with where each ends, or a number
    // column's numbers.
    void assignTexts(std::string texts, std::vector<std::size_t> ends);
    void assignNumbers(std::vector<std::uint64_t> numbers);

    // The row's value as text: the number in decimal for number columns; empty past the end.
    std::string textAt(size_t row) const;
    // The row's value as a number: text columns read their leading digits; 0 past the end.
    std::uint64_t numberAt(size_t row) const;

  private:
    std::string_view text(size_t row) const {
        const size_t begin = row == 0 ? 0 : ends_[row - 1];
        return std::string_view(texts_).substr(begin, ends_[row] - begin);
    }

    std::string name_;
    Kind kind_;
    std::string texts_;
    std::vector<std::size_t> ends_;
    std::vector<std::uint64_t> numbers_;
};

// A container's result set: its columns, which the container owns.
using AggregateResult = std::vector<OutputColumn*>;

// The number of rows of a result: that of its shortest column (0 for no columns).
size_t rowCount(const AggregateResult& result);
