/*
 * Collects hour-total changes per hour bucket and adapter, and on finish stores each hour's
 * collected entries as one new block row. An hour is then merged into a single block when it holds
 * more than kMaxBlocks rows, or after every finish under Merge::Always. A merge reads the hour's
 * blocks in id order and sums their entries per key. It deletes the hour's rows and stores the
 * sums in key order.
 */
#include "suite/flowstore/sqlite/hour_blocks.h"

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
        // When the running sum would leave the 64-bit range, it is set aside whole as a separate
        // piece, and a new sum starts from this entry, so no total is silently wrapped.
        if (!addWithinRange(sum, e.totals)) {
            pieces_.push_back({e.source, e.destination, e.protocol, e.service, sum});
            sum = e.totals;
        }
    }

    // In key order, without keys whose sums are all zero.
    std::string block() const {
        // Pieces and final sums are sorted together, so a key's pieces land beside its last sum; a
        // key whose sums cancel out, such as a retention's negative share, is left out.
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

void HourBlocks::write(const TotalsKey& key, const Totals& change) {
    // key[0] and key[1] pick the hour bucket and adapter row; the other four fields are encoded
    // into that hour's pending entries.
    appendEntry(pending_[{key[0], key[1]}], {key[2], key[3], key[4], key[5], change});
}

void HourBlocks::finish() {
    for (const auto& [hour, entries] : pending_) {
        store(hour, entries);
        // The statement is prepared on first use and reset after each step, so it can be bound
        // again for the next hour.
        if (!count_)
            count_.emplace(db_,
                           "SELECT COUNT(*) FROM hour_blocks WHERE bucket = ? AND adapter_id = ?");
        count_->bind(1, hour.first);
        count_->bind(2, hour.second);
        count_->step();
        const std::int64_t blocks = count_->integer(0);
        count_->reset();
        // The store above makes the count at least one, so Merge::Always merges at every finish.
        if (blocks > kMaxBlocks || (merge_ == Merge::Always && blocks > 0))
            mergeBlocks(hour);
    }
    pending_.clear();
}

void HourBlocks::store(const Hour& hour, const std::string& entries) {
    if (!insert_)
        insert_.emplace(db_,
                        "INSERT INTO hour_blocks (bucket, adapter_id, entries) VALUES (?, ?, ?)");
    insert_->bind(1, hour.first);
    insert_->bind(2, hour.second);
    insert_->bindBlob(3, entries.data(), entries.size());
    insert_->step();
    insert_->reset();
}

void HourBlocks::mergeBlocks(const Hour& hour) {
    MergedEntries merged;
    {
        SqliteStatement blocks(db_,
                               "SELECT entries FROM hour_blocks WHERE bucket = ? AND "
                               "adapter_id = ? ORDER BY id");
        blocks.bind(1, hour.first);
        blocks.bind(2, hour.second);
        BlockEntry entry;
        // The block scope ends this SELECT before the rows it read are deleted.
        while (blocks.step())
            for (BlockEntries entries(blocks.blob(0)); entries.next(entry);)
                merged.add(entry);
    }
    SqliteStatement remove(db_, "DELETE FROM hour_blocks WHERE bucket = ? AND adapter_id = ?");
    remove.bind(1, hour.first);
    remove.bind(2, hour.second);
    remove.step();
    const std::string block = merged.block();
    // An empty result means every key summed to zero, so the hour is left with no row at all.
    if (!block.empty())
        store(hour, block);
}

}  // namespace flowstore
