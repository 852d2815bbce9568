// The totals of one bucket width (minutes, hours or days, or the volumes of hours): per bucket and
// adapter, blocks of keys with their sums, one blob each (see totals_block.h). A report reads a
// bucket as one or a few values instead of a row per key. Each flush adds a block of its changes
// per bucket it touched; a bucket's newest blocks are merged once they hold as much as a block
// before them, so that each block is larger than all newer ones together: a bucket keeps a few
// blocks however often it is written, and each entry is rewritten a few times at most. Entries are
// written in key order, so that merging reads its blocks side by side, one entry of each at a
// time, without a table of every key's sum. Merging drops the keys whose sums are all zero.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "suite/flowstore/sqlite/packed_entry.h"
#include "suite/flowstore/sqlite/sqlite_database.h"
#include "suite/flowstore/sqlite/totals_block.h"
#include "suite/flowstore/sqlite/totals_sink.h"

namespace flowstore {

struct BlockTable {
    const char* name;
    std::int64_t width;  // seconds
};

inline constexpr BlockTable kMinuteBlocks{"minute_blocks", 60};
inline constexpr BlockTable kHourBlocks{"hour_blocks", 3600};
inline constexpr BlockTable kHourVolumeBlocks{"hour_volume_blocks", 3600};
inline constexpr BlockTable kDayBlocks{"day_blocks", 86400};

// The table and its index by bucket and adapter.
std::string blockTableSql(const BlockTable& table);

class BucketBlocks : public TotalsSink {
  public:
    // Always: every bucket written is merged into one block (retention, for the minutes it
    // changes, so that the keys it emptied go at once). Settled: a finish merges only the buckets
    // that hold more than kUnsettledBlocks blocks, and settle() the others that are due; a long
    // import writes each level many times before it commits, and its hours and days then merge
    // their newest blocks several at a time instead of two by two.
    enum class Merge { WhenDue, Always, Settled };
    BucketBlocks(SqliteDatabase& db, BlockTable table, Merge merge = Merge::WhenDue)
        : db_(db), table_(table), merge_(merge) {}

    // `key` is the bucket's first second, the adapter, then the block's key.
    void write(const TotalsKey& key, const Totals& change) override;
    void finish() override;
    // Merges the buckets written since the last settle() that are due (Settled).
    void settle();

    // Deletes the blocks of every bucket that ends at or before `time`.
    void dropBefore(std::int64_t time);

  private:
    // A safety bound on a bucket's blocks; the sizes' doubling keeps far fewer.
    static constexpr std::size_t kMaxBlocks = 16;
    // The most emptied lists kept for the next buckets.
    static constexpr std::size_t kMaxSpare = 64;
    // The blocks a bucket may hold between settles before it merges (Settled).
    static constexpr std::size_t kUnsettledBlocks = 8;

    using Bucket = std::pair<std::int64_t, std::int64_t>;  // bucket, adapter
    void store(const Bucket& bucket, std::string_view entries);
    // Merges the bucket's newest blocks if it holds more than `atMost` and they are due.
    void mergeDue(const Bucket& bucket, std::size_t atMost = 0);
    void mergeFrom(const Bucket& bucket, std::int64_t firstId);

    SqliteDatabase& db_;
    BlockTable table_;
    Merge merge_;
    void append(const Bucket& bucket, std::vector<PackedEntry>& entries, std::string& block);

    std::map<Bucket, std::vector<PackedEntry>> pending_;
    // The bucket written last: a flush writes a bucket's keys mostly one after another.
    std::pair<const Bucket, std::vector<PackedEntry>>* last_ = nullptr;
    // The entries whose keys do not pack, by bucket; their buckets are in pending_ too.
    std::vector<std::pair<Bucket, BlockEntry>> unpacked_;
    // The lists of buckets written before, emptied: their memory serves the next buckets.
    std::vector<std::vector<PackedEntry>> spare_;
    PackedEntryOrder order_;
    std::set<Bucket> unsettled_;  // written since the last settle()
    std::optional<SqliteStatement> insert_, sizes_;
};

}  // namespace flowstore
