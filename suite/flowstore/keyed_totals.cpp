#include "suite/flowstore/keyed_totals.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "suite/flowstore/populated_pages.h"

namespace flowstore {
namespace {

// The first four bytes of a text as a number that orders as the texts do (shorter texts are
// padded with zeros, so equal numbers leave the order to the whole texts).
std::uint32_t orderPrefix(std::string_view text) {
    unsigned char bytes[4] = {};
    std::memcpy(bytes, text.data(), std::min<std::size_t>(text.size(), 4));
    std::uint32_t prefix = 0;
    for (const unsigned char b : bytes)
        prefix = prefix << 8 | b;
    return prefix;
}

// Keys are short (names, dotted addresses): eight bytes at a time, mixed well enough for the
// set's use of both the high and the low bits.
std::size_t hashText(std::string_view text) {
    std::uint64_t h = 0x9e3779b97f4a7c15u ^ text.size();
    const char* at = text.data();
    std::size_t left = text.size();
    for (; left >= 8; at += 8, left -= 8) {
        std::uint64_t word;
        std::memcpy(&word, at, 8);
        h = (h ^ word) * 0xbf58476d1ce4e5b9u;
        h ^= h >> 31;
    }
    if (left > 0) {
        std::uint64_t word = 0;
        std::memcpy(&word, at, left);
        h = (h ^ word) * 0x94d049bb133111ebu;
    }
    h ^= h >> 32;
    h *= 0xd6e8feb86659fd93u;
    return static_cast<std::size_t>(h ^ (h >> 32));
}

}  // namespace

void refuseTotal(const char* what) {
    throw FlowTotalsError(std::string("the ") + what + " total of the selected flows is beyond " +
                          std::to_string(std::numeric_limits<std::int64_t>::max()));
}

std::size_t KeyedTotals::GroupHash::operator()(std::uint32_t group) const {
    return hashText(owner->key(group));
}

std::size_t KeyedTotals::GroupHash::operator()(std::string_view text) const {
    return hashText(text);
}

void KeyedTotals::reserve(std::size_t keys, std::size_t bytes) {
    // The set of groups grows as keys are looked up: most keys of a store's rows come distinct.
    sums_.reserve(keys);
    ends_.reserve(keys);
    keyIsAddress_.reserve(keys);
    keys_.reserve(bytes);
    // The texts' room is an estimate, filled as they come (append).
    keysPopulated_ = keys_.size();
    populateReserved(sums_);
    populateReserved(ends_);
}

void KeyedTotals::append(std::string_view key) {
    if (keys_.size() + key.size() > keysPopulated_ && keys_.capacity() > keysPopulated_) {
        // The texts' room is an estimate: its pages come in a piece at a time.
        constexpr std::size_t kPiece = std::size_t{256} << 10;
        const std::size_t to = std::min(keys_.capacity(), keysPopulated_ + kPiece);
        populatePages(keys_.data() + keysPopulated_, to - keysPopulated_);
        keysPopulated_ = to;
    }
    keys_.append(key);
    ends_.push_back(keys_.size());
    sums_.emplace_back();
    keyIsAddress_.push_back(false);
}

std::uint32_t KeyedTotals::groupOf(std::string_view key) {
    auto it = groups_.find(key);
    if (it == groups_.end()) {
        append(key);
        it = groups_.insert(static_cast<std::uint32_t>(sums_.size() - 1)).first;
    }
    return *it;
}

void KeyedTotals::addAddress(std::uint32_t group, std::string_view address) {
    if (address.empty())
        return;
    if (address == key(group)) {
        keyIsAddress_[group] = true;
        return;
    }
    const std::size_t begin = addresses_.size();
    addresses_.append(address);
    otherAddresses_.push_back({group, begin, addresses_.size()});
}

void KeyedTotals::addTo(Sums& sum, std::int64_t flows, std::int64_t packets, std::int64_t bytes) {
    addExactly(sum.flows, flows, "flow");
    addExactly(sum.packets, packets, "packet");
    addExactly(sum.bytes, bytes, "byte");
}

void KeyedTotals::add(std::string_view key, std::int64_t flows, std::int64_t packets,
                      std::int64_t bytes, std::string_view address) {
    const std::uint32_t group = groupOf(key);
    addTo(sums_[group], flows, packets, bytes);
    addAddress(group, address);
}

void KeyedTotals::addDistinct(std::string_view key, std::int64_t flows, std::int64_t packets,
                              std::int64_t bytes, std::string_view address) {
    append(key);
    addTo(sums_.back(), flows, packets, bytes);
    addAddress(static_cast<std::uint32_t>(sums_.size() - 1), address);
}

void KeyedTotals::merge() {
    std::string keys = std::move(keys_);
    std::vector<std::size_t> ends = std::move(ends_);
    std::vector<Sums> sums = std::move(sums_);
    std::vector<bool> keyIsAddress = std::move(keyIsAddress_);
    keys_.clear();
    keysPopulated_ = 0;
    ends_.clear();
    sums_.clear();
    keyIsAddress_.clear();
    groups_.clear();
    std::vector<std::uint32_t> merged(sums.size());
    for (std::size_t g = 0; g < sums.size(); ++g) {
        const std::size_t begin = g == 0 ? 0 : ends[g - 1];
        merged[g] = groupOf(std::string_view(keys).substr(begin, ends[g] - begin));
        addTo(sums_[merged[g]], sums[g].flows, sums[g].packets, sums[g].bytes);
        if (keyIsAddress[g])
            keyIsAddress_[merged[g]] = true;
    }
    for (Address& a : otherAddresses_)
        a.group = merged[a.group];
}

void KeyedTotals::appendAddresses(std::uint32_t group, const std::vector<Address>& sorted,
                                  std::string& out) const {
    const auto [first, last] =
        std::equal_range(sorted.begin(), sorted.end(), Address{group, 0, 0},
                         [](const Address& a, const Address& b) { return a.group < b.group; });
    std::vector<std::string_view> texts;
    if (keyIsAddress_[group])
        texts.push_back(key(group));
    for (auto a = first; a != last; ++a)
        texts.push_back(std::string_view(addresses_).substr(a->begin, a->end - a->begin));
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    for (std::size_t i = 0; i < texts.size(); ++i)
        out.append(i == 0 ? "" : " ").append(texts[i]);
}

VolumeRows KeyedTotals::rows() && {
    // The bytes go in complemented (sums are not negative), so that the order is upwards. Four
    // bytes of key prefix in what would be padding: rows of equal byte totals are compared
    // by them before their texts.
    struct Order {
        std::uint64_t fewerBytes;
        std::uint32_t prefix;
        std::uint32_t group;
    };
    std::vector<Order> order;
    order.reserve(sums_.size());
    populateReserved(order);
    std::uint64_t differ = 0;  // the bits in which the byte totals differ
    for (std::uint32_t g = 0; g < sums_.size(); ++g) {
        order.push_back({~static_cast<std::uint64_t>(sums_[g].bytes), orderPrefix(key(g)), g});
        differ |= order.front().fewerBytes ^ order.back().fewerBytes;
    }
    // By bytes first, a stable pass per byte of the totals in which they differ (a hundred
    // thousand hosts' rows differ in three or four): a comparison sort of all rows cost several
    // times as much. Then each run of equal bytes by prefix and key, a few rows each.
    std::vector<Order> spare;
    for (unsigned shift = 0; shift < 64; shift += 8) {
        if (((differ >> shift) & 0xff) == 0)
            continue;
        if (spare.empty()) {
            spare.reserve(order.size());
            populateReserved(spare);
            spare.resize(order.size());
        }
        std::array<std::size_t, 257> at{};
        for (const Order& o : order)
            ++at[((o.fewerBytes >> shift) & 0xff) + 1];
        for (std::size_t d = 1; d < at.size(); ++d)
            at[d] += at[d - 1];
        for (const Order& o : order)
            spare[at[(o.fewerBytes >> shift) & 0xff]++] = o;
        order.swap(spare);
    }
    spare = {};
    auto byKey = [this](const Order& a, const Order& b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        return key(a.group) < key(b.group);
    };
    for (auto run = order.begin(); run != order.end();) {
        auto next = run + 1;
        while (next != order.end() && next->fewerBytes == run->fewerBytes)
            ++next;
        if (next - run > 1)
            std::sort(run, next, byKey);
        run = next;
    }
    groups_ = {};
    VolumeRows rows;
    rows.flows_.reserve(order.size());
    rows.packets_.reserve(order.size());
    rows.bytes_.reserve(order.size());
    populateReserved(rows.flows_);
    populateReserved(rows.packets_);
    populateReserved(rows.bytes_);
    // The rows' order visits the groups at random: each loop asks for a group's memory a few
    // rows ahead, so that its loads overlap.
    constexpr std::size_t kAhead = 8;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i + kAhead < order.size())
            __builtin_prefetch(&sums_[order[i + kAhead].group]);
        const Sums& s = sums_[order[i].group];
        rows.flows_.push_back(static_cast<std::uint64_t>(s.flows));
        rows.packets_.push_back(static_cast<std::uint64_t>(s.packets));
        rows.bytes_.push_back(static_cast<std::uint64_t>(s.bytes));
    }
    sums_ = {};
    std::vector<Address> others = std::move(otherAddresses_);
    std::stable_sort(others.begin(), others.end(),
                     [](const Address& a, const Address& b) { return a.group < b.group; });
    // Most hosts have no address but their key (or none): only the others are looked up.
    std::vector<bool> hasOthers(keyIsAddress_.size());
    for (const Address& a : others)
        hasOthers[a.group] = true;
    // At most the keys that are addresses, every other address and a blank before each.
    std::size_t addressBytes = addresses_.size() + others.size();
    for (std::uint32_t g = 0; g < keyIsAddress_.size(); ++g)
        if (keyIsAddress_[g])
            addressBytes += key(g).size();
    rows.addresses_.reserve(addressBytes);
    rows.addressEnds_.reserve(order.size());
    rows.keys_.reserve(keys_.size());
    rows.ends_.reserve(order.size());
    populateReserved(rows.addresses_);
    populateReserved(rows.addressEnds_);
    populateReserved(rows.keys_);
    populateReserved(rows.ends_);
    for (std::size_t i = 0; i < order.size(); ++i) {
        // A key's end first, its text once the end has come.
        if (i + kAhead < order.size())
            __builtin_prefetch(&ends_[order[i + kAhead].group]);
        if (const std::size_t near = i + kAhead / 2; near < order.size()) {
            const std::uint32_t g = order[near].group;
            __builtin_prefetch(keys_.data() + (g == 0 ? 0 : ends_[g - 1]));
        }
        const std::uint32_t g = order[i].group;
        const std::string_view text = key(g);
        rows.keys_.append(text);
        rows.ends_.push_back(rows.keys_.size());
        if (hasOthers[g])
            appendAddresses(g, others, rows.addresses_);
        else if (keyIsAddress_[g])
            rows.addresses_.append(text);
        rows.addressEnds_.push_back(rows.addresses_.size());
    }
    return rows;
}

}  // namespace flowstore
