#include "suite/flowstore/sqlite/bucket_blocks.h"

#include <algorithm>
#include <array>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "suite/flowstore/sqlite/totals_block.h"

namespace flowstore {
namespace {

using BlockKey = std::array<std::int64_t, 4>;

BlockKey keyOf(const BlockEntry& e) {
    return {e.source, e.destination, e.protocol, e.service};
}

// The sums of several blocks per key. A key whose sum leaves the 64-bit range keeps its
// pieces as separate entries: a report that adds them up then refuses the total.
class MergedEntries {
  public:
    void add(const BlockEntry& e) {
        Totals& sum = sums_[keyOf(e)];
        if (!addWithinRange(sum, e.totals)) {
            pieces_.push_back({e.source, e.destination, e.protocol, e.service, sum});
            sum = e.totals;
        }
    }

    // In key order, without keys whose sums are all zero.
    std::string block() const {
        std::vector<BlockEntry> entries = pieces_;
        for (const auto& [key, sum] : sums_)
            if (sum.flows != 0 || sum.packets != 0 || sum.bytes != 0)
                entries.push_back({key[0], key[1], key[2], key[3], sum});
        std::sort(entries.begin(), entries.end(),
                  [](const BlockEntry& a, const BlockEntry& b) { return keyOf(a) < keyOf(b); });
        std::string block;
        for (const BlockEntry& e : entries)
            appendEntry(block, e);
        return block;
    }

  private:
    absl::flat_hash_map<BlockKey, Totals, KeyHash> sums_;
    std::vector<BlockEntry> pieces_;
};

}  // namespace

std::string blockTableSql(const BlockTable& table) {
    const std::string name = table.name;
    return "CREATE TABLE " + name +
           " (id INTEGER PRIMARY KEY, bucket INTEGER NOT NULL, adapter_id INTEGER NOT NULL, "
           "entries BLOB NOT NULL); CREATE INDEX " +
           name + "_by_bucket ON " + name + " (bucket, adapter_id);";
}

void BucketBlocks::write(const TotalsKey& key, const Totals& change) {
    appendEntry(pending_[{key[0], key[1]}], {key[2], key[3], key[4], key[5], change});
}

void BucketBlocks::finish() {
    for (const auto& [bucket, entries] : pending_) {
        store(bucket, entries);
        mergeDue(bucket);
    }
    pending_.clear();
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
    insert_->bindBlob(3, entries.data(), entries.size());
    insert_->step();
    insert_->reset();
}

// Each block is to be larger than all newer ones together, so that sizes at least double from
// newest to oldest: the newest blocks are merged from the oldest one that is not.
void BucketBlocks::mergeDue(const Bucket& bucket) {
    if (!sizes_)
        sizes_.emplace(db_, std::string("SELECT id, length(entries) FROM ") + table_.name +
                                " WHERE bucket = ? AND adapter_id = ? ORDER BY id");
    sizes_->bind(1, bucket.first);
    sizes_->bind(2, bucket.second);
    std::vector<std::pair<std::int64_t, std::int64_t>> blocks;  // id, bytes
    while (sizes_->step())
        blocks.emplace_back(sizes_->integer(0), sizes_->integer(1));
    sizes_->reset();
    if (blocks.empty())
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
    MergedEntries merged;
    const std::string where =
        std::string(" FROM ") + table_.name + " WHERE bucket = ? AND adapter_id = ? AND id >= ?";
    {
        SqliteStatement blocks(db_, "SELECT entries" + where + " ORDER BY id");
        blocks.bind(1, bucket.first);
        blocks.bind(2, bucket.second);
        blocks.bind(3, firstId);
        BlockEntry entry;
        while (blocks.step())
            for (BlockEntries entries(blocks.blob(0)); entries.next(entry);)
                merged.add(entry);
    }
    SqliteStatement remove(db_, "DELETE" + where);
    remove.bind(1, bucket.first);
    remove.bind(2, bucket.second);
    remove.bind(3, firstId);
    remove.step();
    const std::string block = merged.block();
    if (!block.empty())
        store(bucket, block);
}

}  // namespace flowstore
