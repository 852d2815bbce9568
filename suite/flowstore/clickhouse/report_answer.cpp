#include "suite/flowstore/clickhouse/report_answer.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>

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

// Appends the key text of a group's key (see groupKeyText) to the keys of its dimension's
// columns, without a string of its own for the hosts and services, which are nearly all of a
// busy link's keys. Gives the key's dimension and whether the text was made here.
std::pair<std::size_t, bool> appendKeyText(std::string_view key,
                                           std::array<VolumeRows::Columns, 4>& columns) {
    auto append = [&columns](FlowDimension dimension, std::string_view text) {
        const auto d = static_cast<std::size_t>(dimension);
        columns[d].keys.append(text);
        return d;
    };
    if (!key.empty()) {
        switch (key[0]) {
            case 's':
                return {append(FlowDimension::SourceHost, key.substr(1)), false};
            case 'd':
                return {append(FlowDimension::DestinationHost, key.substr(1)), false};
            case 'v':
                return {append(FlowDimension::Service, key.substr(1)), false};
        }
    }
    const GroupKeyText made = groupKeyText(key);
    return {append(made.dimension, made.text), made.ipv6};
}

std::string_view keyAt(const VolumeRows::Columns& c, std::size_t row) {
    const std::size_t begin = row == 0 ? 0 : c.ends[row - 1];
    return std::string_view(c.keys).substr(begin, c.ends[row] - begin);
}

void appendRow(VolumeRows::Columns& to, const VolumeRows::Columns& from, std::size_t row) {
    to.keys.append(keyAt(from, row));
    to.ends.push_back(to.keys.size());
    to.flows.push_back(from.flows[row]);
    to.packets.push_back(from.packets[row]);
    to.bytes.push_back(from.bytes[row]);
}

// A count of the answer's columns, which hold exact totals, added exactly or refused.
void addCount(std::uint64_t& total, std::uint64_t count, const char* what) {
    auto sum = static_cast<std::int64_t>(total);
    addExactly(sum, static_cast<std::int64_t>(count), what);
    total = static_cast<std::uint64_t>(sum);
}

std::vector<std::size_t> rowNumbers(std::size_t count) {
    std::vector<std::size_t> numbers(count);
    for (std::size_t i = 0; i < count; ++i)
        numbers[i] = i;
    return numbers;
}

// Rows of the same key text merged: several rows of a key, or keys made here that read alike
// (an unnamed IPv6 host's address like a host's name). The merged rows are found by their key
// in a table of row numbers (open addressing, at most half full): no allocation per key, and for
// the million rows of a busy link's period a fraction of the time that sorting them took.
VolumeRows::Columns mergeSameKeys(const VolumeRows::Columns& c) {
    constexpr std::size_t kFree = ~std::size_t{0};
    std::size_t size = 16;
    while (size < 2 * c.ends.size())
        size *= 2;
    std::vector<std::size_t> slots(size, kFree);
    const std::hash<std::string_view> hash;
    VolumeRows::Columns merged;
    merged.keys.reserve(c.keys.size());
    for (std::size_t row = 0; row < c.ends.size(); ++row) {
        const std::string_view key = keyAt(c, row);
        std::size_t at = hash(key) & (size - 1);
        while (slots[at] != kFree && keyAt(merged, slots[at]) != key)
            at = (at + 1) & (size - 1);
        if (slots[at] == kFree) {
            slots[at] = merged.ends.size();
            appendRow(merged, c, row);
            continue;
        }
        const std::size_t into = slots[at];
        addCount(merged.flows[into], c.flows[row], "flow");
        addCount(merged.packets[into], c.packets[row], "packet");
        addCount(merged.bytes[into], c.bytes[row], "byte");
    }
    return merged;
}

// Largest byte total first, then by key, as every store answers; host rows get their addresses
// later (host_addresses.h).
VolumeRows::Columns inAnswerOrder(const VolumeRows::Columns& c) {
    std::vector<std::size_t> order = rowNumbers(c.ends.size());
    std::sort(order.begin(), order.end(), [&c](std::size_t a, std::size_t b) {
        const auto x = static_cast<std::int64_t>(c.bytes[a]),
                   y = static_cast<std::int64_t>(c.bytes[b]);
        return x != y ? x > y : keyAt(c, a) < keyAt(c, b);
    });
    VolumeRows::Columns ordered;
    ordered.keys.reserve(c.keys.size());
    for (const std::size_t row : order)
        appendRow(ordered, c, row);
    ordered.addressEnds.assign(order.size(), 0);
    return ordered;
}

}  // namespace

// The sums that follow a row's key: flows, packets and their upper halves, bytes and theirs.
constexpr std::size_t kSumsSize = 5 * 8;

// Rows are collected in columns, merged by a table of their numbers and ordered by sorting
// them: for the hundreds of thousands of keys of a busy link, a string or a node per row would
// cost several times as much. Totals are summed exactly or refused, as the server's parts
// were.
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
        const std::string_view key = row.text();
        const auto flows = row.number<std::uint64_t>();
        const auto packets = row.number<std::int64_t>();
        const auto packetsHigh = row.number<std::int64_t>();
        const auto bytes = row.number<std::int64_t>();
        const auto bytesHigh = row.number<std::int64_t>();
        if (flows > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            refuseTotal("flow");
        const std::int64_t packetTotal = exactTotal(packets, packetsHigh, "packet");
        const std::int64_t byteTotal = exactTotal(bytes, bytesHigh, "byte");
        const auto [d, made] = appendKeyText(key, columns_);
        VolumeRows::Columns& c = columns_[d];
        madeKeys_[d] = madeKeys_[d] || made;
        c.ends.push_back(c.keys.size());
        c.flows.push_back(flows);
        c.packets.push_back(static_cast<std::uint64_t>(packetTotal));
        c.bytes.push_back(static_cast<std::uint64_t>(byteTotal));
        done = end;
    }
}

// A row cut at the end of a piece is completed with as little of the next one as it needs, so
// that pieces are read where they are, not moved into a buffer.
void ReportAnswer::add(std::string_view piece) {
    constexpr std::size_t kStep = 512;
    std::size_t at = 0;  // where the piece's rows start
    if (!pending_.empty()) {
        const std::size_t held = pending_.size();
        while (!pending_.empty() && at < piece.size()) {
            const std::size_t more = std::min(piece.size() - at, kStep);
            pending_.append(piece.substr(at, more));
            at += more;
            // Once the cut row is whole, every row read lies beyond it, in this piece.
            if (const std::size_t read = readRows(pending_); read > 0) {
                at = read - held;
                pending_.clear();
            }
        }
        if (!pending_.empty())
            return;
    }
    const std::size_t read = at + readRows(piece.substr(at));
    pending_.assign(piece.substr(read));
}

FlowVolumes ReportAnswer::finish() {
    if (!pending_.empty())
        throw FlowStoreError("ClickHouse's answer ended inside a row");
    FlowVolumes volumes;
    for (std::size_t d = 0; d < columns_.size(); ++d) {
        if (keysRepeat_ || madeKeys_[d])
            columns_[d] = mergeSameKeys(columns_[d]);
        volumes[d] = VolumeRows(inAnswerOrder(columns_[d]));
        columns_[d] = {};
    }
    return volumes;
}

}  // namespace flowstore
