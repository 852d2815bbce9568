#include "suite/flowstore/volume_rows.h"

namespace flowstore {

VolumeRows::VolumeRows(std::initializer_list<AggregateRow> rows) {
    for (const AggregateRow& r : rows)
        append(r.key, r.flows, r.packets, r.bytes);
}

VolumeRows::VolumeRows(const std::vector<AggregateRow>& rows) {
    for (const AggregateRow& r : rows)
        append(r.key, r.flows, r.packets, r.bytes);
}

void VolumeRows::append(std::string_view key, std::int64_t flows, std::int64_t packets,
                        std::int64_t bytes) {
    keys_.append(key);
    ends_.push_back(keys_.size());
    flows_.push_back(static_cast<std::uint64_t>(flows));
    packets_.push_back(static_cast<std::uint64_t>(packets));
    bytes_.push_back(static_cast<std::uint64_t>(bytes));
}

AggregateRow VolumeRows::row(std::size_t r) const {
    return {std::string(key(r)), flows(r), packets(r), bytes(r)};
}

std::vector<AggregateRow> VolumeRows::rows() const {
    std::vector<AggregateRow> result;
    result.reserve(size());
    for (std::size_t r = 0; r < size(); ++r)
        result.push_back(row(r));
    return result;
}

VolumeRows::Columns VolumeRows::take() && {
    return {std::move(keys_), std::move(ends_), std::move(flows_), std::move(packets_),
            std::move(bytes_)};
}

void PrintTo(const VolumeRows& rows, std::ostream* out) {
    *out << "{";
    for (std::size_t r = 0; r < rows.size(); ++r)
        *out << (r ? ", " : "") << "{\"" << rows.key(r) << "\", " << rows.flows(r) << ", "
             << rows.packets(r) << ", " << rows.bytes(r) << "}";
    *out << "}";
}

}  // namespace flowstore
