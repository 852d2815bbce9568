// The store's pre-summed traffic, kept current by every write. Per day or hour and per
// adapter, source, destination, protocol and service, the totals hold the flows, packets and
// bytes: every filter of a report is a condition on these keys, so a day or hour wholly inside
// the period answers for all its flows. The volumes hold the day sums one dimension at a time,
// which is all a report that names no host needs, in far fewer rows.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <absl/container/flat_hash_map.h>

#include "suite/flowstore/sqlite_database.h"

namespace flowstore {

struct TotalsTable {
    const char* name;
    const char* keyColumns;  // six, the bucket first
};

inline constexpr TotalsTable kDayTotals{"day_totals",
                                        "bucket, adapter_id, src_id, dst_id, protocol, service_id"};
inline constexpr TotalsTable kHourTotals{
    "hour_totals", "bucket, adapter_id, src_id, dst_id, protocol, service_id"};
inline constexpr TotalsTable kDayVolumes{
    "day_volumes", "bucket, adapter_id, protocol, service_id, dimension, key_id"};

using TotalsKey = std::array<std::int64_t, 6>;

struct Totals {
    std::int64_t flows = 0, packets = 0, bytes = 0;
};

// Changes to one table gathered in memory and written as one upsert per key: a batch of flows
// costs a write per distinct key, not per flow.
class PendingTotals {
  public:
    // `written` sees every change as it is written.
    using Written = std::function<void(const TotalsKey&, const Totals&)>;
    PendingTotals(SqliteDatabase& db, TotalsTable table, Written written = {})
        : db_(db), table_(table), written_(std::move(written)) {}

    void add(const TotalsKey& key, const Totals& change);
    std::size_t size() const { return pending_.size(); }
    // Writes in key order, so that the upserts walk the table's tree once.
    void flush();

  private:
    struct KeyHash {
        std::size_t operator()(const TotalsKey& k) const;
    };
    void write(const TotalsKey& key, const Totals& change);

    SqliteDatabase& db_;
    TotalsTable table_;
    Written written_;
    absl::flat_hash_map<TotalsKey, Totals, KeyHash> pending_;
    std::optional<SqliteStatement> upsert_;
};

// One flow's keys, as a flow row holds them.
struct FlowKeys {
    std::int64_t start = 0, adapter = 0, source = 0, destination = 0, protocol = 0, service = 0;
};

// A flow's share of the totals and volumes: added when it is stored, taken away when it
// expires. Flows are summed into the hour totals' keys; the day totals are summed from those
// and the volumes from the day totals as each is written, which costs one lookup per flow.
class TotalsChanges {
  public:
    explicit TotalsChanges(SqliteDatabase& db);
    TotalsChanges(const TotalsChanges&) = delete;  // the totals refer to the volumes
    TotalsChanges& operator=(const TotalsChanges&) = delete;

    void add(const FlowKeys& flow, const Totals& share);
    void flush();

  private:
    // Bounds the memory of one long transaction (an import of a large capture).
    static constexpr std::size_t kMaxPending = 1 << 17;

    PendingTotals volumes_, days_, hours_;  // each feeds the one before
};

}  // namespace flowstore
