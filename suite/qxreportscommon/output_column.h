// One column of an aggregate container's result: either texts (names, addresses) or
// unsigned numbers (flows, packets, bytes). Rows are indices shared by all columns of a result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class OutputColumn {
  public:
    enum class Kind { Text, Number };

    OutputColumn(std::string name, Kind kind) : name_(std::move(name)), kind_(kind) {}

    const std::string& name() const { return name_; }
    Kind kind() const { return kind_; }
    size_t size() const { return kind_ == Kind::Text ? texts_.size() : numbers_.size(); }

    void addText(std::string text) { texts_.push_back(std::move(text)); }
    void addNumber(std::uint64_t number) { numbers_.push_back(number); }
    void clear();

    // The row's value as text: the number in decimal for number columns; empty past the end.
    std::string textAt(size_t row) const;
    // The row's value as a number: text columns read their leading digits; 0 past the end.
    std::uint64_t numberAt(size_t row) const;

  private:
    std::string name_;
    Kind kind_;
    std::vector<std::string> texts_;
    std::vector<std::uint64_t> numbers_;
};

// A container's result set: its columns, which the container owns.
using AggregateResult = std::vector<OutputColumn*>;

// The number of rows of a result: that of its shortest column (0 for no columns).
size_t rowCount(const AggregateResult& result);
