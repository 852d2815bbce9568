// The run of ids that each minute's flows occupy. Flows are stored about in the order of their
// start, so the flows of a span lie in a short run of ids, which a reader finds here and then
// reads in table order: far cheaper per flow than an index on the start time, which also cost
// half of every flow's insert.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include <absl/container/flat_hash_map.h>

#include "suite/flowstore/period_pieces.h"
#include "suite/flowstore/sqlite/sqlite_database.h"

namespace flowstore {

inline constexpr const char* kFlowMinutesTable =
    "CREATE TABLE flow_minutes (bucket INTEGER PRIMARY KEY, first_id INTEGER NOT NULL, "
    "last_id INTEGER NOT NULL);";

using IdRun = std::pair<std::int64_t, std::int64_t>;  // first and last id

// Gathers the ids of a writer's flows per minute and widens the minutes' runs by them.
class FlowMinutes {
  public:
    explicit FlowMinutes(SqliteDatabase& db) : db_(db) {}

    void add(std::int64_t start, std::int64_t id);
    void write();

  private:
    SqliteDatabase& db_;
    std::optional<SqliteStatement> upsert_;
    absl::flat_hash_map<std::int64_t, IdRun> minutes_;
};

// The run of ids that holds every flow that started in the span, or before `time`, if a flow
// may have.
std::optional<IdRun> flowIdsIn(SqliteDatabase& db, TimeSpan span);
std::optional<IdRun> flowIdsBefore(SqliteDatabase& db, std::int64_t time);

// After flows were deleted: forgets the minutes before the first flow left, and, once no flow
// that started before `time` is left, every minute that ends by then.
void forgetFlowMinutes(SqliteDatabase& db, std::optional<std::int64_t> noFlowsBefore);

}  // namespace flowstore
