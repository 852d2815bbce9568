// The hour totals: per hour and adapter, blocks of (source, destination, protocol, service)
// keys with their sums, one blob each (see totals_block.h). A report reads an hour as one or
// a few values instead of a row per key. Each flush adds a block of its changes; an hour with
// many blocks has them merged into one, which also drops the keys whose flows all expired.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "suite/flowstore/sqlite/sqlite_database.h"
#include "suite/flowstore/sqlite/totals_sink.h"

namespace flowstore {

inline constexpr const char* kHourBlocksTable = R"(
CREATE TABLE hour_blocks (
  id         INTEGER PRIMARY KEY,
  bucket     INTEGER NOT NULL,
  adapter_id INTEGER NOT NULL,
  entries    BLOB    NOT NULL
);
CREATE INDEX hour_blocks_by_hour ON hour_blocks (bucket, adapter_id);
)";

class HourBlocks : public TotalsSink {
  public:
    // Retention merges every hour it changes, so that the expired keys go at once.
    enum class Merge { WhenMany, Always };
    explicit HourBlocks(SqliteDatabase& db, Merge merge = Merge::WhenMany)
        : db_(db), merge_(merge) {}

    // `key` is the hour's first second, the adapter, then the block's key.
    void write(const TotalsKey& key, const Totals& change) override;
    void finish() override;

  private:
    // Past this many blocks an hour's blocks are merged: readers then decode few copies of a
    // key, and a collector that commits every second rewrites the hour at every eighth commit.
    static constexpr std::int64_t kMaxBlocks = 8;

    using Hour = std::pair<std::int64_t, std::int64_t>;  // bucket, adapter
    void store(const Hour& hour, const std::string& entries);
    void mergeBlocks(const Hour& hour);

    SqliteDatabase& db_;
    Merge merge_;
    std::map<Hour, std::string> pending_;
    std::optional<SqliteStatement> insert_, count_;
};

}  // namespace flowstore
