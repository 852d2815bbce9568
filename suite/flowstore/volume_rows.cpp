/*
 * Builds and reads back the column form of a dimension's rows. append adds a row's key and
 * blank-joined addresses to shared text buffers and records where each ends, so row() cuts them
 * out again with the previous row's end as its start. Counts are kept unsigned and read back
 * signed. Columns move in and out whole, so a back end's columns become rows and a result takes
 * them over.
 */
#include "suite/flowstore/volume_rows.h"

#include <utility>

namespace flowstore {

VolumeRows::VolumeRows(std::initializer_list<AggregateRow> rows) {
    for (const AggregateRow& r : rows)
        append(r);
}

VolumeRows::VolumeRows(const std::vector<AggregateRow>& rows) {
    for (const AggregateRow& r : rows)
        append(r);
}

void VolumeRows::append(const AggregateRow& row) {
    keys_.append(row.key);
    ends_.push_back(keys_.size());
    flows_.push_back(static_cast<std::uint64_t>(row.flows));
    packets_.push_back(static_cast<std::uint64_t>(row.packets));
    bytes_.push_back(static_cast<std::uint64_t>(row.bytes));
    for (std::size_t i = 0; i < row.addresses.size(); ++i)
        addresses_.append(i == 0 ? "" : " ").append(row.addresses[i]);
    // Pushed even for a row without addresses, so addressEnds_ keeps one entry per row for
    // addresses().
    addressEnds_.push_back(addresses_.size());
}

AggregateRow VolumeRows::row(std::size_t r) const {
    AggregateRow row{std::string(key(r)), flows(r), packets(r), bytes(r)};
    std::string_view text = addresses(r);
    while (!text.empty()) {
        const std::size_t blank = text.find(' ');
        row.addresses.emplace_back(text.substr(0, blank));
        // For "a b" the loop yields "a" then "b"; after the last address, find gives npos and the
        // view becomes empty, ending the loop.
        text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
    }
    return row;
}

std::vector<AggregateRow> VolumeRows::rows() const {
    std::vector<AggregateRow> result;
    result.reserve(size());
    for (std::size_t r = 0; r < size(); ++r)
        result.push_back(row(r));
    return result;
}

VolumeRows::VolumeRows(Columns columns)
    : keys_(std::move(columns.keys)),
      ends_(std::move(columns.ends)),
      flows_(std::move(columns.flows)),
      packets_(std::move(columns.packets)),
      bytes_(std::move(columns.bytes)),
      addresses_(std::move(columns.addresses)),
      addressEnds_(std::move(columns.addressEnds)) {}

// Rvalue-qualified: the rows are left moved-from, so take() is called on a VolumeRows that is no
// longer needed.
VolumeRows::Columns VolumeRows::take() && {
    return {std::move(keys_),  std::move(ends_),      std::move(flows_),      std::move(packets_),
            std::move(bytes_), std::move(addresses_), std::move(addressEnds_)};
}

void PrintTo(const VolumeRows& rows, std::ostream* out) {
    *out << "{";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        *out << (r ? ", " : "") << "{\"" << rows.key(r) << "\", " << rows.flows(r) << ", "
             << rows.packets(r) << ", " << rows.bytes(r);
        // Host rows alone print their addresses; protocol and service rows print only the key and
        // counts.
        if (!rows.addresses(r).empty())
            *out << ", \"" << rows.addresses(r) << "\"";
        *out << "}";
    }
    *out << "}";
}

}  // namespace flowstore
