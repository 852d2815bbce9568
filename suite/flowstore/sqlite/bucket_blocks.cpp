#include "suite/flowstore/sqlite/bucket_blocks.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "suite/flowstore/sqlite/totals_block.h"

namespace flowstore {
namespace {

using BlockKey = std::array<std::int64_t, 4>;

BlockKey keyOf(const BlockEntry& e) {
    return {e.source, e.destination, e.protocol, e.service};
}

// A function object, so that the sorts inline it.
constexpr struct {
    bool operator()(const BlockEntry& a, const BlockEntry& b) const {
        if (a.source != b.source)
            return a.source < b.source;
        if (a.destination != b.destination)
            return a.destination < b.destination;
        if (a.protocol != b.protocol)
            return a.protocol < b.protocol;
        return a.service < b.service;
    }
} byKey{};

// Sums of one key as they are merged. A sum that would leave the 64-bit range is written as it
// stands and a new one begun: a report that adds the pieces up then refuses the total.
class MergedBlock {
  public:
    // `bytes`: about the size the block will have, so that it grows without copies.
    explicit MergedBlock(std::size_t bytes = 0) { block_.reserve(bytes); }

    // `encoded`: the entry's bytes as a block holds them, if known; an entry that no other of
    // its key joins is copied as it is instead of encoded again.
    void add(const BlockEntry& e, std::string_view encoded = {}) {
        if (open_ && keyOf(e) == keyOf(sum_) && addWithinRange(sum_.totals, e.totals)) {
            encoded_ = {};
            return;
        }
        close();
        sum_ = e;
        encoded_ = encoded;
        open_ = true;
    }
    std::string finish() {
        close();
        return std::move(block_);
    }

  private:
    void close() {
        const Totals& t = sum_.totals;
        if (open_ && (t.flows != 0 || t.packets != 0 || t.bytes != 0)) {
            if (encoded_.empty())
                appendEntry(block_, sum_);
            else
                block_.append(encoded_);
        }
        open_ = false;
    }

    std::string block_;
    BlockEntry sum_;
    std::string_view encoded_;
    bool open_ = false;
};

// Blocks of a store that wrote them out of key order: merged through a table of sums.
std::string mergeUnordered(const std::vector<std::string_view>& blocks) {
    absl::flat_hash_map<BlockKey, Totals, KeyHash> sums;
    std::vector<BlockEntry> pieces;
    BlockEntry e;
    for (const std::string_view block : blocks)
        for (BlockEntries entries(block); entries.next(e);) {
            Totals& sum = sums[keyOf(e)];
            if (!addWithinRange(sum, e.totals)) {
                pieces.push_back({e.source, e.destination, e.protocol, e.service, sum});
                sum = e.totals;
            }
        }
    for (const auto& [key, sum] : sums)
        pieces.push_back({key[0], key[1], key[2], key[3], sum});
    std::stable_sort(pieces.begin(), pieces.end(), byKey);
    MergedBlock merged;
    for (const BlockEntry& piece : pieces)
        merged.add(piece);
    return merged.finish();
}

// Blocks in key order, read side by side: the smallest key next, each block's run of it in
// turn. Empty when a block turns out to be out of order. Each block must have kMaxEntryBytes
// zero bytes behind it, so that its entries decode without a bounds check per number: a number
// cut short by the block's end ends in them, past the end, and the block is refused.
std::optional<std::string> mergeOrdered(const std::vector<std::string_view>& blocks) {
    // Keys that pack compare as one 128-bit number, which the choice of the smallest next key
    // among the blocks takes without a branch per field; `wide` once one does not pack.
    using Order = unsigned __int128;
    bool wide = false;
    struct Reader {
        const char* at;
        const char* end;
        BlockEntry next;
        bool more;
        std::string_view encoded;  // the bytes of `next`
        Order order;               // of `next`, while no key is wide

        void read(bool& wide) {
            more = at != end;
            if (!more)
                return;
            const char* from = at;
            at = decodeEntry(at, next);
            if (at > end)
                refuseDamagedBlock();
            encoded = std::string_view(from, static_cast<std::size_t>(at - from));
            if (packs(next)) {
                const PackedEntry p = packed(next);
                order = Order{p.high} << 64 | p.low;
            } else {
                wide = true;
            }
        }
    };
    std::vector<Reader> readers;
    std::size_t bytes = 0;
    for (const std::string_view block : blocks) {
        readers.push_back({block.data(), block.data() + block.size(), {}, false, {}, 0});
        readers.back().read(wide);
        bytes += block.size();
    }
    MergedBlock merged(bytes);
    for (;;) {
        Reader* smallest = nullptr;
        for (Reader& r : readers)
            if (r.more &&
                (!smallest || (wide ? byKey(r.next, smallest->next) : r.order < smallest->order)))
                smallest = &r;
        if (!smallest)
            return merged.finish();
        const BlockKey key = keyOf(smallest->next);
        const Order order = smallest->order;
        merged.add(smallest->next, smallest->encoded);
        smallest->read(wide);
        if (smallest->more && (wide ? keyOf(smallest->next) < key : smallest->order < order))
            return std::nullopt;
    }
}

}  // namespace

std::string blockTableSql(const BlockTable& table) {
    const std::string name = table.name;
    return "CREATE TABLE " + name +
           " (id INTEGER PRIMARY KEY, bucket INTEGER NOT NULL, adapter_id INTEGER NOT NULL, "
           "entries BLOB NOT NULL); CREATE INDEX " +
           name + "_by_bucket ON " + name + " (bucket, adapter_id);";
}

void BucketBlocks::write(const TotalsKey& key, const Totals& change) {
    const Bucket bucket{key[0], key[1]};
    if (last_ == nullptr || last_->first != bucket) {
        const auto [at, added] = pending_.try_emplace(bucket);
        if (added && !spare_.empty()) {
            at->second = std::move(spare_.back());
            spare_.pop_back();
        }
        last_ = &*at;
    }
    const BlockEntry entry{key[2], key[3], key[4], key[5], change};
    if (packs(entry))
        last_->second.push_back(packed(entry));
    else
        unpacked_.emplace_back(bucket, entry);
}

// Appends the bucket's entries to `block` in key order.
void BucketBlocks::append(const Bucket& bucket, std::vector<PackedEntry>& entries,
                          std::string& block) {
    if (unpacked_.empty()) {
        for (const std::uint32_t place : order_.of(entries))
            appendEntry(block, unpacked(entries[place]));
        return;
    }
    std::vector<BlockEntry> all;
    all.reserve(entries.size());
    for (const PackedEntry& p : entries)
        all.push_back(unpacked(p));
    for (const auto& [at, entry] : unpacked_)
        if (at == bucket)
            all.push_back(entry);
    std::sort(all.begin(), all.end(), byKey);
    for (const BlockEntry& e : all)
        appendEntry(block, e);
}

void BucketBlocks::finish() {
    std::string block;
    for (auto& [bucket, entries] : pending_) {
        // A key written twice holds a sum past the range in pieces, in any order.
        block.clear();
        append(bucket, entries, block);
        store(bucket, block);
        if (merge_ == Merge::Settled) {
            mergeDue(bucket, kUnsettledBlocks);
            unsettled_.insert(bucket);
        } else {
            mergeDue(bucket);
        }
        entries.clear();
        if (spare_.size() < kMaxSpare)
            spare_.push_back(std::move(entries));
    }
    pending_.clear();
    unpacked_.clear();
    last_ = nullptr;
}

void BucketBlocks::settle() {
    for (const Bucket& bucket : unsettled_)
        mergeDue(bucket);
    unsettled_.clear();
}

void BucketBlocks::dropBefore(std::int64_t time) {
    SqliteStatement remove(db_, std::string("DELETE FROM ") + table_.name + " WHERE bucket <= ?");
    remove.bind(1, time - table_.width);
    remove.step();
}

void BucketBlocks::store(const Bucket& bucket, std::string_view entries) {
    if (!insert_)
        insert_.emplace(db_, std::string("INSERT INTO ") + table_.name +
                                 " (bucket, adapter_id, entries) VALUES (?, ?, ?)");
    insert_->bind(1, bucket.first);
    insert_->bind(2, bucket.second);
    // Blocks of a long import's day run to megabytes: not copied once more.
    insert_->bindBlobInPlace(3, entries.data(), entries.size());
    insert_->step();
    insert_->reset();
}

// Each block is to be larger than all newer ones together, so that sizes at least double from
// newest to oldest: the newest blocks are merged from the oldest one that is not.
void BucketBlocks::mergeDue(const Bucket& bucket, std::size_t atMost) {
    if (!sizes_)
        sizes_.emplace(db_, std::string("SELECT id, length(entries) FROM ") + table_.name +
                                " WHERE bucket = ? AND adapter_id = ? ORDER BY id");
    sizes_->bind(1, bucket.first);
    sizes_->bind(2, bucket.second);
    std::vector<std::pair<std::int64_t, std::int64_t>> blocks;  // id, bytes
    while (sizes_->step())
        blocks.emplace_back(sizes_->integer(0), sizes_->integer(1));
    sizes_->reset();
    if (blocks.size() <= atMost || blocks.empty())
        return;
    std::vector<std::int64_t> newer(blocks.size(), 0);  // the bytes of the blocks after each
    for (std::size_t i = blocks.size() - 1; i > 0; --i)
        newer[i - 1] = newer[i] + blocks[i].second;
    std::size_t first = 0;
    while (first + 1 < blocks.size() && blocks[first].second > newer[first])
        ++first;
    if (merge_ == Merge::Always || blocks.size() > kMaxBlocks)
        first = 0;
    if (merge_ == Merge::Always || first + 1 < blocks.size())
        mergeFrom(bucket, blocks[first].first);
}

void BucketBlocks::mergeFrom(const Bucket& bucket, std::int64_t firstId) {
    const std::string where =
        std::string(" FROM ") + table_.name + " WHERE bucket = ? AND adapter_id = ? AND id >= ?";
    // Each block followed by the zeros mergeOrdered reads past its end.
    std::vector<std::string> held;
    {
        SqliteStatement select(db_, "SELECT entries" + where + " ORDER BY id");
        select.bind(1, bucket.first);
        select.bind(2, bucket.second);
        select.bind(3, firstId);
        while (select.step()) {
            const std::string_view block = select.blob(0);
            std::string& copy = held.emplace_back();
            copy.reserve(block.size() + kMaxEntryBytes);
            copy.append(block);
            copy.append(kMaxEntryBytes, '\0');
        }
    }
    std::vector<std::string_view> blocks;
    for (const std::string& copy : held)
        blocks.emplace_back(copy.data(), copy.size() - kMaxEntryBytes);
    SqliteStatement remove(db_, "DELETE" + where);
    remove.bind(1, bucket.first);
    remove.bind(2, bucket.second);
    remove.bind(3, firstId);
    remove.step();
    std::optional<std::string> merged = mergeOrdered(blocks);
    if (!merged)
        merged = mergeUnordered(blocks);
    // The blocks merged go before the merged one is stored, which copies it again.
    std::vector<std::string>().swap(held);
    if (!merged->empty())
        store(bucket, *merged);
}

}  // namespace flowstore
