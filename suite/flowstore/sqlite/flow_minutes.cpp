/*
 * Records, for each minute bucket, the lowest and highest flow id seen. write merges these into
 * flow_minutes, and readers use the merged runs to find the id range of a span. forgetFlowMinutes
 * prunes runs after flows are deleted.
 */
#include "suite/flowstore/sqlite/flow_minutes.h"

#include <algorithm>
#include <limits>

namespace flowstore {

void FlowMinutes::add(std::int64_t start, std::int64_t id) {
    // A new minute starts as the run (id, id); later ids widen it, so ids 7, 5 and 9 give (5, 9).
    const auto [minute, added] = minutes_.try_emplace(bucketOf(start, kMinute), IdRun(id, id));
    if (!added) {
        minute->second.first = std::min(minute->second.first, id);
        minute->second.second = std::max(minute->second.second, id);
    }
}

void FlowMinutes::write() {
    if (minutes_.empty())
        return;
    // The upsert widens a stored run with MIN and MAX instead of replacing it, so runs from
    // earlier writes survive.
    if (!upsert_)
        upsert_.emplace(db_,
                        "INSERT INTO flow_minutes (bucket, first_id, last_id) VALUES (?, ?, ?) "
                        "ON CONFLICT (bucket) DO UPDATE SET first_id = MIN(first_id, "
                        "excluded.first_id), last_id = MAX(last_id, excluded.last_id)");
    for (const auto& [bucket, ids] : minutes_) {
        upsert_->bind(1, bucket);
        upsert_->bind(2, ids.first);
        upsert_->bind(3, ids.second);
        upsert_->step();
        upsert_->reset();
    }
    minutes_.clear();
}

namespace {

std::optional<IdRun> idsOfMinutes(SqliteDatabase& db, std::int64_t from, std::int64_t to) {
    SqliteStatement ids(db,
                        "SELECT MIN(first_id), MAX(last_id) FROM flow_minutes WHERE bucket >= ? "
                        "AND bucket < ?");
    ids.bind(1, from);
    ids.bind(2, to);
    // The aggregate always yields one row; if no bucket lies in range, MIN is NULL and there is no
    // run.
    if (!ids.step() || !ids.isInteger(0))
        return std::nullopt;
    return IdRun(ids.integer(0), ids.integer(1));
}

}  // namespace

std::optional<IdRun> flowIdsIn(SqliteDatabase& db, TimeSpan span) {
    // The start is mapped to its minute's bucket, so the minute holding span.from counts; buckets
    // below span.to count too.
    return idsOfMinutes(db, bucketOf(span.from, kMinute), span.to);
}

std::optional<IdRun> flowIdsBefore(SqliteDatabase& db, std::int64_t time) {
    return idsOfMinutes(db, std::numeric_limits<std::int64_t>::min(), time);
}

void forgetFlowMinutes(SqliteDatabase& db, std::optional<std::int64_t> noFlowsBefore) {
    SqliteStatement forget(db,
                           "DELETE FROM flow_minutes WHERE last_id < COALESCE((SELECT MIN(id) "
                           "FROM flow_rows), 9223372036854775807) OR bucket <= ?");
    // Without a time, the bound is the lowest 64-bit value, which leaves the last_id test
    // deciding; an empty flow_rows makes that test's bound the largest value.
    forget.bind(1, noFlowsBefore ? *noFlowsBefore - kMinute : INT64_MIN);
    forget.step();
}

}  // namespace flowstore
