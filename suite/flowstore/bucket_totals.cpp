/*
 * Gathers changes to the hour totals, day totals and day volumes in memory, then writes each key
 * once as an upsert that adds to the stored sums. A flow's share is keyed by its hour. When an
 * hour key is written, the written callback adds the same change under its day key. When a day key
 * is written, it adds the change under four volume keys, one per dimension. Flush must therefore
 * run hours, then days, then volumes, because each table's writes fill the next table's pending
 * map.
 */
#include "suite/flowstore/bucket_totals.h"

#include <algorithm>
#include <vector>

#include "suite/flowstore/flow_query.h"
#include "suite/flowstore/period_pieces.h"

namespace flowstore {

std::size_t PendingTotals::KeyHash::operator()(const TotalsKey& k) const {
    // Mixes the six parts in order with xor and multiply, then folds the high half into the low so
    // a narrower size_t still depends on every bit.
    std::uint64_t h = 0x9e3779b97f4a7c15u;
    for (const std::int64_t part : k)
        h = (h ^ static_cast<std::uint64_t>(part)) * 0xff51afd7ed558ccdu;
    return static_cast<std::size_t>(h ^ (h >> 32));
}

void PendingTotals::add(const TotalsKey& key, const Totals& change) {
    // operator[] makes a zero Totals for a new key, so a first change is simply stored.
    Totals& sum = pending_[key];
    Totals next;
    // A sum past the 64-bit range goes to the table as it stands; the table's own sum then
    // turns into a real number, which a report refuses rather than shows wrong.
    if (__builtin_add_overflow(sum.flows, change.flows, &next.flows) ||
        __builtin_add_overflow(sum.packets, change.packets, &next.packets) ||
        __builtin_add_overflow(sum.bytes, change.bytes, &next.bytes)) {
        // The old sum is written out so nothing is lost, and the pending entry restarts from this
        // change alone.
        write(key, sum);
        next = change;
    }
    sum = next;
}

void PendingTotals::flush() {
    std::vector<std::pair<TotalsKey, Totals>> sorted(pending_.begin(), pending_.end());
    pending_.clear();
    // The hash map has no order; the array keys compare lexicographically, bucket first.
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [key, totals] : sorted)
        write(key, totals);
}

void PendingTotals::write(const TotalsKey& key, const Totals& change) {
    if (!upsert_) {
        // Prepared on the first write and reused. The six key parts bind to the first six
        // placeholders and the totals to 7 to 9. A key already in the table hits a uniqueness
        // conflict and adds to the row instead of inserting.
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
    // Reset lets the same statement run again for the next key.
    s.reset();
    // The callback receives the change just written, not the table's new sum.
    if (written_)
        written_(key, change);
}

namespace {

// A change of the totals as the changes of the four volumes it makes.
void addVolumes(PendingTotals& volumes, const TotalsKey& k, const Totals& change) {
    // A day totals key is day, adapter, source, destination, protocol, service. Each volume key
    // keeps day, adapter, protocol and service, then adds the dimension and that dimension's key.
    const auto [day, adapter, source, destination, protocol, service] = k;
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

TotalsChanges::TotalsChanges(SqliteDatabase& db)
    : volumes_(db, kDayVolumes),
      days_(db, kDayTotals,
            [this](const TotalsKey& key, const Totals& change) {
                addVolumes(volumes_, key, change);
            }),
      hours_(db, kHourTotals, [this](const TotalsKey& key, const Totals& change) {
          TotalsKey day = key;
          // Replaces the hour bucket with the bucket of its day, so all hours of one day with the
          // same other keys sum into one day key.
          day[0] = bucketOf(key[0], kDay);
          days_.add(day, change);
      }) {}

void TotalsChanges::add(const FlowKeys& f, const Totals& share) {
    hours_.add(
        {bucketOf(f.start, kHour), f.adapter, f.source, f.destination, f.protocol, f.service},
        share);
    // Only the hour map is checked, because the day and volume maps grow only while hours are
    // written, which flush does first.
    if (hours_.size() >= kMaxPending)
        flush();
}

void TotalsChanges::flush() {
    hours_.flush();
    days_.flush();
    volumes_.flush();
}

}  // namespace flowstore
