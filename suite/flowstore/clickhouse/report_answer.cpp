#include "suite/flowstore/clickhouse/report_answer.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

#include "suite/flow/ipv6_address.h"
#include "suite/flow/protocol_names.h"
#include "suite/flowstore/clickhouse/clickhouse_row_binary.h"
#include "suite/flowstore/keyed_totals.h"

namespace flowstore {
namespace {}  // namespace

// The lower halves add up to less than 2^64 for fewer than 2^32 counts, so the wrapped sum
// tells their total.
std::int64_t exactTotal(std::int64_t wrapped, std::int64_t high, const char* what) {
    const std::uint64_t low =
        static_cast<std::uint64_t>(wrapped) - (static_cast<std::uint64_t>(high) << 32);
    const __int128 total = static_cast<__int128>(high) * (__int128{1} << 32) + low;
    if (total > std::numeric_limits<std::int64_t>::max() ||
        total < std::numeric_limits<std::int64_t>::min())
        refuseTotal(what);
    return static_cast<std::int64_t>(total);
}

GroupKeyText groupKeyText(std::string_view key) {
    if (key.empty())
        throw FlowStoreError("ClickHouse's answer holds an empty key");
    const std::string_view text = key.substr(1);
    switch (key[0]) {
        case 's':
            return {FlowDimension::SourceHost, std::string(text), false};
        case 'd':
            return {FlowDimension::DestinationHost, std::string(text), false};
        case 'S':
        case 'D': {
            Ipv6Address address{};
            std::copy_n(text.begin(), std::min(text.size(), address.size()), address.begin());
            return {key[0] == 'S' ? FlowDimension::SourceHost : FlowDimension::DestinationHost,
                    formatIpv6(address), true};
        }
        case 'p': {
            int protocol = 0;
            std::from_chars(text.data(), text.data() + text.size(), protocol);
            return {FlowDimension::Protocol, protocolName(protocol), false};
        }
        case 'v':
            return {FlowDimension::Service, std::string(text), false};
    }
    throw FlowStoreError("ClickHouse's answer holds a key of no dimension");
}

namespace {

// Rows of the same key text merged: several rows of a key, or keys made here that read alike
// (an unnamed IPv6 host's address like a host's name).
void mergeSameKeys(std::vector<AggregateRow>& rows) {
    std::sort(rows.begin(), rows.end(),
              [](const AggregateRow& a, const AggregateRow& b) { return a.key < b.key; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (kept > 0 && rows[kept - 1].key == rows[i].key) {
            addExactly(rows[kept - 1].flows, rows[i].flows, "flow");
            addExactly(rows[kept - 1].packets, rows[i].packets, "packet");
            addExactly(rows[kept - 1].bytes, rows[i].bytes, "byte");
        } else if (kept++ != i) {
            rows[kept - 1] = std::move(rows[i]);
        }
    }
    rows.resize(kept);
}

// Largest byte total first, then by key, as every store answers.
bool answerOrder(const AggregateRow& a, const AggregateRow& b) {
    return a.bytes != b.bytes ? a.bytes > b.bytes : a.key < b.key;
}

}  // namespace

// The sums that follow a row's key: flows, packets and their upper halves, bytes and theirs.
constexpr std::size_t kSumsSize = 5 * 8;

// Rows are collected, and merged and ordered by sorting: for the hundreds of thousands of keys
// of a busy link, a hash table's allocations and cache misses would cost several times as much.
// Totals are summed exactly or refused, as the server's parts were.
std::size_t ReportAnswer::readRows(std::string_view data) {
    std::size_t done = 0;
    while (true) {
        // A row's length: its key's, a LEB128 number, then the key and the sums.
        std::uint64_t keyLength = 0;
        std::size_t at = done;
        bool lengthRead = false;
        for (int shift = 0; at < data.size() && shift <= 63; shift += 7) {
            const auto byte = static_cast<unsigned char>(data[at++]);
            keyLength |= std::uint64_t{byte & 0x7fu} << shift;
            if ((byte & 0x80) == 0) {
                lengthRead = true;
                break;
            }
        }
        if (!lengthRead || keyLength > data.size() || data.size() - at < keyLength + kSumsSize)
            return done;
        const std::size_t end = at + keyLength + kSumsSize;
        RowBinaryReader row(data.substr(done, end - done));
        GroupKeyText key = groupKeyText(row.text());
        const auto flows = row.number<std::uint64_t>();
        const auto packets = row.number<std::int64_t>();
        const auto packetsHigh = row.number<std::int64_t>();
        const auto bytes = row.number<std::int64_t>();
        const auto bytesHigh = row.number<std::int64_t>();
        if (flows > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            refuseTotal("flow");
        const auto d = static_cast<std::size_t>(key.dimension);
        madeKeys_[d] = madeKeys_[d] || key.ipv6;
        rows_[d].push_back({std::move(key.text), static_cast<std::int64_t>(flows),
                            exactTotal(packets, packetsHigh, "packet"),
                            exactTotal(bytes, bytesHigh, "byte")});
        done = end;
    }
}

void ReportAnswer::add(std::string_view piece) {
    if (carry_.empty()) {
        carry_.assign(piece.substr(readRows(piece)));
    } else {
        carry_.append(piece);
        carry_.erase(0, readRows(carry_));
    }
}

FlowVolumes ReportAnswer::finish() {
    if (!carry_.empty())
        throw FlowStoreError("ClickHouse's answer ended inside a row");
    FlowVolumes volumes;
    for (std::size_t d = 0; d < rows_.size(); ++d) {
        if (keysRepeat_ || madeKeys_[d])
            mergeSameKeys(rows_[d]);
        std::sort(rows_[d].begin(), rows_[d].end(), answerOrder);
        volumes[d] = VolumeRows(rows_[d]);
        rows_[d] = {};
    }
    return volumes;
}

}  // namespace flowstore
