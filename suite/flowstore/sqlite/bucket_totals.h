// The store's pre-summed traffic, kept current by every write. Per minute and per hour, and
// per adapter, source, destination, protocol and service, the minute and hour totals hold the
// flows, packets and bytes: every filter of a report is a condition on these keys, so a minute
// or an hour wholly inside the period answers for all its flows. The hour volumes and the day
// totals hold the sums one dimension at a time, which is all a report that names no host needs,
// in far fewer entries: on an Internet link an hour holds about one full key per flow.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "suite/flowstore/sqlite/bucket_blocks.h"
#include "suite/flowstore/sqlite/sqlite_database.h"
#include "suite/flowstore/sqlite/totals_map.h"
#include "suite/flowstore/sqlite/totals_sink.h"

namespace flowstore {

// Changes to one table gathered in memory: a batch of flows costs a write per distinct key,
// not per flow.
class PendingTotals {
  public:
    // `written` sees every change as it is written. The changes are written whenever they
    // hold kLimit keys, which bounds an import's memory.
    // `ahead` is shown the keys a flush is about to write, some entries before `written`
    // sees them, so that it can start loading what `written` will touch.
    using Written = std::function<void(const TotalsKey&, const Totals&)>;
    using Ahead = std::function<void(const TotalsKey&)>;
    explicit PendingTotals(TotalsSink& sink, Written written = {}, Ahead ahead = {})
        : sink_(sink), written_(std::move(written)), ahead_(std::move(ahead)), pending_(kLimit) {}

    void add(const TotalsKey& key, const Totals& change);
    // Starts loading where add() will look for `key`.
    void prefetch(const TotalsKey& key) const { pending_.prefetch(key); }
    std::size_t size() const { return pending_.size(); }
    void flush();

  private:
    // About 28,000 keys a level. Four times as many (an Internet link's import) took 45 MB
    // more and no less time: the sums missed the cache more, and fewer flushes saved little.
    static constexpr std::size_t kLimit = (std::size_t{1} << 15) / 8 * 7 - 1;
    // How many entries ahead a flush shows its keys: about a memory load's wait in entries.
    static constexpr std::size_t kAhead = 16;

    void write(const TotalsKey& key, const Totals& change);

    TotalsSink& sink_;
    Written written_;
    Ahead ahead_;
    TotalsMap pending_;
};

// One flow's keys, as a flow row holds them.
struct FlowKeys {
    std::int64_t start = 0, adapter = 0, source = 0, destination = 0, protocol = 0, service = 0;
};

// Adds the change of an hour's (or a day's) totals under the full key `key` to `volumes`, once
// per dimension: keyed by the dimension, its key's id, the protocol and the service.
void addVolumes(PendingTotals& volumes, const TotalsKey& key, const Totals& change);
// Starts loading where addVolumes will add.
void prefetchVolumes(const PendingTotals& volumes, const TotalsKey& key);

// A flow's share of the totals: added when it is stored, taken away when it expires. Flows
// are summed into the minutes' keys, the hours' from those as each is written, the hours'
// volumes from the hours' and the days' from those, which costs a lookup or two per flow.
class TotalsChanges {
  public:
    explicit TotalsChanges(SqliteDatabase& db,
                           BucketBlocks::Merge minutes = BucketBlocks::Merge::Settled);
    TotalsChanges(const TotalsChanges&) = delete;  // the minutes and hours refer to the rest
    TotalsChanges& operator=(const TotalsChanges&) = delete;

    void add(const FlowKeys& flow, const Totals& share);
    // Starts loading where add() will add the flow's share: a writer that knows its next
    // flows shows them first.
    void prefetch(const FlowKeys& flow) const;
    void flush();
    // Drops the totals of every bucket that ends at or before `time`: all its flows are gone.
    void dropBefore(std::int64_t time);

  private:
    BucketBlocks minuteBlocks_, hourBlocks_, hourVolumeBlocks_, dayBlocks_;
    PendingTotals days_, hourVolumes_, hours_, minutes_;  // each feeds the next coarser one
};

}  // namespace flowstore
