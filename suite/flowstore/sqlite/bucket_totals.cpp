#include "suite/flowstore/sqlite/bucket_totals.h"

#include <algorithm>
#include <vector>

#include "suite/flowstore/flow_query.h"
#include "suite/flowstore/period_pieces.h"

namespace flowstore {

void PendingTotals::add(const TotalsKey& key, const Totals& change) {
    Totals& sum = pending_[key];
    // A sum past the 64-bit range is written as it stands and a new one begun: the table then
    // holds a total that a report refuses rather than shows wrong.
    if (!addWithinRange(sum, change)) {
        write(key, sum);
        sum = change;
    }
}

void PendingTotals::flush() {
    std::vector<std::pair<TotalsKey, Totals>> sorted(pending_.begin(), pending_.end());
    pending_.clear();
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [key, totals] : sorted)
        write(key, totals);
    sink_.finish();
}

void PendingTotals::write(const TotalsKey& key, const Totals& change) {
    sink_.write(key, change);
    if (written_)
        written_(key, change);
}

void TotalsRows::write(const TotalsKey& key, const Totals& change) {
    if (!upsert_) {
        upsert_.emplace(db_, std::string("INSERT INTO ") + table_.name + " (" + table_.keyColumns +
                                 ", flows, packets, bytes) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) "
                                 "ON CONFLICT DO UPDATE SET flows = flows + excluded.flows, "
                                 "packets = packets + excluded.packets, "
                                 "bytes = bytes + excluded.bytes");
    }
    SqliteStatement& s = *upsert_;
    for (std::size_t i = 0; i < key.size(); ++i)
        s.bind(static_cast<int>(i) + 1, key[i]);
    s.bind(7, change.flows);
    s.bind(8, change.packets);
    s.bind(9, change.bytes);
    s.step();
    s.reset();
}

namespace {

// A change of an hour's totals as the changes of the four volumes of its day.
void addVolumes(PendingTotals& volumes, const TotalsKey& k, const Totals& change) {
    const auto [hour, adapter, source, destination, protocol, service] = k;
    const std::int64_t day = bucketOf(hour, kDay);
    const std::pair<FlowDimension, std::int64_t> keys[] = {
        {FlowDimension::SourceHost, source},
        {FlowDimension::DestinationHost, destination},
        {FlowDimension::Protocol, protocol},
        {FlowDimension::Service, service}};
    for (const auto& [dimension, key] : keys)
        volumes.add({day, adapter, protocol, service, static_cast<std::int64_t>(dimension), key},
                    change);
}

}  // namespace

TotalsChanges::TotalsChanges(SqliteDatabase& db, HourBlocks::Merge merge)
    : volumeRows_(db, kDayVolumes),
      hourBlocks_(db, merge),
      volumes_(volumeRows_),
      hours_(hourBlocks_, [this](const TotalsKey& key, const Totals& change) {
          addVolumes(volumes_, key, change);
      }) {}

void TotalsChanges::add(const FlowKeys& f, const Totals& share) {
    hours_.add(
        {bucketOf(f.start, kHour), f.adapter, f.source, f.destination, f.protocol, f.service},
        share);
    if (hours_.size() >= kMaxPending)
        flush();
}

void TotalsChanges::flush() {
    hours_.flush();
    volumes_.flush();
}

}  // namespace flowstore
