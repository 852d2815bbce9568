#include "suite/flowstore/sqlite/bucket_totals.h"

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
    if (pending_.size() >= kLimit)
        flush();
}

void PendingTotals::flush() {
    // The coarser levels fed from here may write themselves on the way. In the order the keys
    // came, which is about that of time: a bucket's entries go to its blocks one after another.
    for (const auto& [key, totals] : pending_.entries())
        write(key, totals);
    pending_.clear();
    sink_.finish();
}

void PendingTotals::write(const TotalsKey& key, const Totals& change) {
    sink_.write(key, change);
    if (written_)
        written_(key, change);
}

void addVolumes(PendingTotals& volumes, const TotalsKey& k, const Totals& change) {
    const auto [bucket, adapter, source, destination, protocol, service] = k;
    const std::pair<FlowDimension, std::int64_t> keys[] = {
        {FlowDimension::SourceHost, source},
        {FlowDimension::DestinationHost, destination},
        {FlowDimension::Protocol, protocol},
        {FlowDimension::Service, service}};
    for (const auto& [dimension, key] : keys)
        volumes.add({bucket, adapter, static_cast<std::int64_t>(dimension), key, protocol, service},
                    change);
}

TotalsChanges::TotalsChanges(SqliteDatabase& db, BucketBlocks::Merge minutes)
    : minuteBlocks_(db, kMinuteBlocks, minutes),
      hourBlocks_(db, kHourBlocks),
      hourVolumeBlocks_(db, kHourVolumeBlocks),
      dayBlocks_(db, kDayBlocks),
      days_(dayBlocks_),
      hourVolumes_(hourVolumeBlocks_,
                   [this](const TotalsKey& key, const Totals& change) {
                       TotalsKey day = key;
                       day[0] = bucketOf(key[0], kDay);
                       days_.add(day, change);
                   }),
      hours_(hourBlocks_, [this](const TotalsKey& key,
                                 const Totals& change) { addVolumes(hourVolumes_, key, change); }),
      minutes_(minuteBlocks_, [this](const TotalsKey& key, const Totals& change) {
          TotalsKey hour = key;
          hour[0] = bucketOf(key[0], kHour);
          hours_.add(hour, change);
      }) {}

void TotalsChanges::add(const FlowKeys& f, const Totals& share) {
    minutes_.add(
        {bucketOf(f.start, kMinute), f.adapter, f.source, f.destination, f.protocol, f.service},
        share);
}

void TotalsChanges::flush() {
    minutes_.flush();
    hours_.flush();
    hourVolumes_.flush();
    days_.flush();
}

void TotalsChanges::dropBefore(std::int64_t time) {
    for (BucketBlocks* blocks : {&minuteBlocks_, &hourBlocks_, &hourVolumeBlocks_, &dayBlocks_})
        blocks->dropBefore(time);
}

}  // namespace flowstore
