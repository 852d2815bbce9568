// The answer to a report's query (report_query.h) as every store gives it: the key texts of the
// SQLite store, exact totals or a refusal, and the rows of each dimension largest first.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "suite/flowstore/flow_store.h"

namespace flowstore {

// A group's key (see groupKey) as its dimension and the key text of that dimension's rows.
struct GroupKeyText {
    FlowDimension dimension;
    std::string text;
    bool ipv6;  // made here, so that it may equal the text of another of the server's keys
};
GroupKeyText groupKeyText(std::string_view key);

// The exact total of counts whose 64-bit sum wrapped to `wrapped` and whose upper halves (the
// counts shifted right by 32, arithmetically) add up to `high`; throws FlowTotalsError for one
// beyond the 64-bit range.
std::int64_t exactTotal(std::int64_t wrapped, std::int64_t high, const char* what);

// Reads the answer as it arrives, so that it is never held whole. Throws FlowTotalsError for a
// total beyond the 64-bit range, FlowStoreError for an answer that is not one.
class ReportAnswer {
  public:
    // `keysRepeat`: whether a key may come in several rows, which are then summed.
    explicit ReportAnswer(bool keysRepeat) : keysRepeat_(keysRepeat) {}

    // Reads the rows of the next piece of the answer; a row cut at its end waits for the next.
    void add(std::string_view piece);

    // The rows; throws FlowStoreError when the answer ended inside a row.
    FlowVolumes finish();

  private:
    std::size_t readRows(std::string_view data);

    bool keysRepeat_;
    bool madeKeys_[4] = {};
    std::string pending_;                         // the start of a row that the next piece ends
    std::array<VolumeRows::Columns, 4> columns_;  // per dimension, in the answer's order
};

}  // namespace flowstore
