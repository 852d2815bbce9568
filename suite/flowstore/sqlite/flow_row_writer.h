// Writes flows in the store's layout inside a transaction that its caller holds: the flow's
// row with dictionary ids, the run of ids that each minute's flows occupy, and the flow's share
// of the minute, hour and day totals. Rows go in by the dozen per statement, which costs a
// third less than one statement each.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "suite/flow/flow_record.h"
#include "suite/flowstore/sqlite/bucket_totals.h"
#include "suite/flowstore/sqlite/flow_dictionary.h"
#include "suite/flowstore/sqlite/flow_minutes.h"
#include "suite/flowstore/sqlite/sqlite_database.h"

namespace flowstore {

class FlowRowWriter {
  public:
    FlowRowWriter(SqliteDatabase& db, FlowDictionary& dictionary);

    void add(const FlowRecord& record);
    // Writes the rows and totals gathered so far; call before the transaction commits.
    void flush();

  private:
    static constexpr std::size_t kRowsPerInsert = 32;

    struct Row {
        FlowKeys keys;  // with unresolved_, the source and destination are IPv4 addresses
        std::int64_t id, end, packets, bytes;
    };
    void insert(SqliteStatement& statement, std::size_t first, std::size_t count);
    void writeRows();
    // The ids of the unnamed IPv4 hosts of the rows from unresolved_ on, whose places in the
    // dictionary were asked for as the rows came: an Internet link's hosts are too many for
    // the cache, and a lookup at once would wait for memory twice a flow.
    void resolveHosts();

    SqliteDatabase& db_;
    FlowDictionary& dictionary_;
    std::optional<SqliteStatement> insertMany_, insertOne_;
    std::int64_t nextId_ = 0;  // 0 until the first flow
    std::vector<Row> rows_;
    std::size_t unresolved_ = 0;
    FlowMinutes minutes_;
    TotalsChanges totals_;
};

}  // namespace flowstore
