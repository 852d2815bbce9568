// The store's pre-summed traffic, kept current by every write. Per hour and per adapter,
// source, destination, protocol and service, the hour totals hold the flows, packets and bytes:
// every filter of a report is a condition on these keys, so an hour wholly inside the period
// answers for all its flows. The volumes hold the day sums one dimension at a time, which is
// all a report that names no host needs, in far fewer rows.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <absl/container/flat_hash_map.h>

#include "suite/flowstore/sqlite/hour_blocks.h"
#include "suite/flowstore/sqlite/sqlite_database.h"
#include "suite/flowstore/sqlite/totals_sink.h"

namespace flowstore {

struct TotalsTable {
    const char* name;
    const char* keyColumns;  // six, the bucket first
};

inline constexpr TotalsTable kDayVolumes{
    "day_volumes", "bucket, adapter_id, protocol, service_id, dimension, key_id"};

// A table of one row per key, each change an upsert.
class TotalsRows : public TotalsSink {
  public:
    TotalsRows(SqliteDatabase& db, TotalsTable table) : db_(db), table_(table) {}
    void write(const TotalsKey& key, const Totals& change) override;

  private:
    SqliteDatabase& db_;
    TotalsTable table_;
    std::optional<SqliteStatement> upsert_;
};

// Changes to one table gathered in memory: a batch of flows costs a write per distinct key,
// not per flow.
class PendingTotals {
  public:
    // `written` sees every change as it is written.
    using Written = std::function<void(const TotalsKey&, const Totals&)>;
    explicit PendingTotals(TotalsSink& sink, Written written = {})
        : sink_(sink), written_(std::move(written)) {}

    void add(const TotalsKey& key, const Totals& change);
    std::size_t size() const { return pending_.size(); }
    // Writes in key order, so that row upserts walk the table's tree once.
    void flush();

  private:
    void write(const TotalsKey& key, const Totals& change);

    TotalsSink& sink_;
    Written written_;
    absl::flat_hash_map<TotalsKey, Totals, KeyHash> pending_;
};

// One flow's keys, as a flow row holds them.
struct FlowKeys {
    std::int64_t start = 0, adapter = 0, source = 0, destination = 0, protocol = 0, service = 0;
};

// A flow's share of the totals and volumes: added when it is stored, taken away when it
// expires. Flows are summed into the hour totals' keys, and the volumes from those as each is
// written, which costs one lookup per flow.
class TotalsChanges {
  public:
    explicit TotalsChanges(SqliteDatabase& db,
                           HourBlocks::Merge merge = HourBlocks::Merge::WhenMany);
    TotalsChanges(const TotalsChanges&) = delete;  // the hours refer to the volumes
    TotalsChanges& operator=(const TotalsChanges&) = delete;

    void add(const FlowKeys& flow, const Totals& share);
    void flush();

  private:
    // Bounds the memory of one long transaction (an import of a large capture).
    static constexpr std::size_t kMaxPending = 1 << 17;

    TotalsRows volumeRows_;
    HourBlocks hourBlocks_;
    PendingTotals volumes_, hours_;  // the hours feed the volumes
};

}  // namespace flowstore
