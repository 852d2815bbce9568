#include "suite/flowstore/sqlite/bucket_totals.h"

#include <array>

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
    const auto& entries = pending_.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (ahead_ && i + kAhead < entries.size())
            ahead_(entries[i + kAhead].key);
        write(entries[i].key, entries[i].sum);
    }
    pending_.clear();
    sink_.finish();
}

void PendingTotals::write(const TotalsKey& key, const Totals& change) {
    sink_.write(key, change);
    if (written_)
        written_(key, change);
}

namespace {

// The volume keys of a full key: one per dimension, keyed by the dimension, its key's id, the
// protocol and the service.
std::array<TotalsKey, 4> volumeKeys(const TotalsKey& k) {
    const auto [bucket, adapter, source, destination, protocol, service] = k;
    const auto key = [&](FlowDimension dimension, std::int64_t id) {
        return TotalsKey{bucket, adapter,  static_cast<std::int64_t>(dimension),
                         id,     protocol, service};
    };
    return {key(FlowDimension::SourceHost, source),
            key(FlowDimension::DestinationHost, destination),
            key(FlowDimension::Protocol, protocol), key(FlowDimension::Service, service)};
}

TotalsKey coarser(const TotalsKey& key, std::int64_t width) {
    TotalsKey bucket = key;
    bucket[0] = bucketOf(key[0], width);
    return bucket;
}

}  // namespace

void addVolumes(PendingTotals& volumes, const TotalsKey& k, const Totals& change) {
    for (const TotalsKey& key : volumeKeys(k))
        volumes.add(key, change);
}

void prefetchVolumes(const PendingTotals& volumes, const TotalsKey& k) {
    for (const TotalsKey& key : volumeKeys(k))
        volumes.prefetch(key);
}

// Every flush of all levels ends in a settle, so the blocks merge as they would at once.
TotalsChanges::TotalsChanges(SqliteDatabase& db, BucketBlocks::Merge minutes)
    : minuteBlocks_(db, kMinuteBlocks, minutes),
      hourBlocks_(db, kHourBlocks, BucketBlocks::Merge::Settled),
      hourVolumeBlocks_(db, kHourVolumeBlocks, BucketBlocks::Merge::Settled),
      dayBlocks_(db, kDayBlocks, BucketBlocks::Merge::Settled),
      days_(dayBlocks_),
      hourVolumes_(
          hourVolumeBlocks_,
          [this](const TotalsKey& key, const Totals& change) {
              days_.add(coarser(key, kDay), change);
          },
          [this](const TotalsKey& key) { days_.prefetch(coarser(key, kDay)); }),
      hours_(
          hourBlocks_,
          [this](const TotalsKey& key, const Totals& change) {
              addVolumes(hourVolumes_, key, change);
          },
          [this](const TotalsKey& key) { prefetchVolumes(hourVolumes_, key); }),
      minutes_(
          minuteBlocks_,
          [this](const TotalsKey& key, const Totals& change) {
              hours_.add(coarser(key, kHour), change);
          },
          [this](const TotalsKey& key) { hours_.prefetch(coarser(key, kHour)); }) {}

namespace {

TotalsKey minuteKey(const FlowKeys& f) {
    return {bucketOf(f.start, kMinute), f.adapter, f.source, f.destination, f.protocol, f.service};
}

}  // namespace

void TotalsChanges::add(const FlowKeys& f, const Totals& share) {
    minutes_.add(minuteKey(f), share);
}

void TotalsChanges::prefetch(const FlowKeys& f) const {
    minutes_.prefetch(minuteKey(f));
}

void TotalsChanges::flush() {
    minutes_.flush();
    hours_.flush();
    hourVolumes_.flush();
    days_.flush();
    for (BucketBlocks* blocks : {&minuteBlocks_, &hourBlocks_, &hourVolumeBlocks_, &dayBlocks_})
        blocks->settle();
}

void TotalsChanges::dropBefore(std::int64_t time) {
    for (BucketBlocks* blocks : {&minuteBlocks_, &hourBlocks_, &hourVolumeBlocks_, &dayBlocks_})
        blocks->dropBefore(time);
}

}  // namespace flowstore
