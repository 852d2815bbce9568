// One dimension's answer: a row per key with its flows, packets and bytes (and for hosts their
// addresses), largest byte total first, then by key. Kept as columns with the texts back to
// back in one buffer each, so that the hundreds of thousands of rows of an Internet link's
// hosts cost a few allocations, and the columns can be handed on to a report's result without
// a copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "suite/flowstore/flow_query.h"

namespace flowstore {

class VolumeRows {
  public:
    VolumeRows() = default;
    // Rows already in order (tests, references).
    VolumeRows(std::initializer_list<AggregateRow> rows);
    explicit VolumeRows(const std::vector<AggregateRow>& rows);

    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    std::string_view key(std::size_t row) const {
        const std::size_t begin = row == 0 ? 0 : ends_[row - 1];
        return std::string_view(keys_).substr(begin, ends_[row] - begin);
    }
    std::int64_t flows(std::size_t row) const { return static_cast<std::int64_t>(flows_[row]); }
    std::int64_t packets(std::size_t row) const { return static_cast<std::int64_t>(packets_[row]); }
    std::int64_t bytes(std::size_t row) const { return static_cast<std::int64_t>(bytes_[row]); }
    // A host row's distinct addresses in text order, separated by blanks; empty for the rows
    // of protocols and services.
    std::string_view addresses(std::size_t row) const {
        const std::size_t begin = row == 0 ? 0 : addressEnds_[row - 1];
        return std::string_view(addresses_).substr(begin, addressEnds_[row] - begin);
    }

    AggregateRow row(std::size_t row) const;
    AggregateRow operator[](std::size_t row) const { return this->row(row); }
    std::vector<AggregateRow> rows() const;

    // Rows one by one, each made on the way: for loops over few rows and for tests.
    class const_iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = AggregateRow;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = AggregateRow;
        const_iterator(const VolumeRows* rows, std::size_t at) : rows_(rows), at_(at) {}
        AggregateRow operator*() const { return rows_->row(at_); }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator==(const const_iterator&) const = default;

      private:
        const VolumeRows* rows_;
        std::size_t at_;
    };
    using value_type = AggregateRow;
    using iterator = const_iterator;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    bool operator==(const VolumeRows&) const = default;

    // The columns, for a report's result to take over.
    struct Columns {
        std::string keys;               // the key texts back to back
        std::vector<std::size_t> ends;  // where each row's key ends in `keys`
        std::vector<std::uint64_t> flows, packets, bytes;
        std::string addresses;                 // each row's addresses, as addresses() gives them
        std::vector<std::size_t> addressEnds;  // where each row's addresses end
    };
    Columns take() &&;
    // Rows from columns already in order, as take() gives them: a back end that reads its
    // answer into columns hands them over without making a row of each.
    explicit VolumeRows(Columns columns);

  private:
    friend class KeyedTotals;
    void append(const AggregateRow& row);

    std::string keys_;
    std::vector<std::size_t> ends_;
    // Sums are exact and not negative, so they fit the unsigned columns a result holds.
    std::vector<std::uint64_t> flows_, packets_, bytes_;
    std::string addresses_;
    std::vector<std::size_t> addressEnds_;
};

// For test failures.
void PrintTo(const VolumeRows& rows, std::ostream* out);

}  // namespace flowstore
