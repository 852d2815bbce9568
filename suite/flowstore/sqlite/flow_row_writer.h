// Writes flows in the store's layout inside a transaction that its caller holds: the flow's
// row with dictionary ids, and its share of the hour totals and day volumes.
#pragma once

#include "suite/flow/flow_record.h"
#include "suite/flowstore/sqlite/bucket_totals.h"
#include "suite/flowstore/sqlite/flow_dictionary.h"
#include "suite/flowstore/sqlite/sqlite_database.h"

namespace flowstore {

class FlowRowWriter {
  public:
    FlowRowWriter(SqliteDatabase& db, FlowDictionary& dictionary);

    void add(const FlowRecord& record);
    // Writes the totals gathered so far; call before the transaction commits.
    void flush();

  private:
    FlowDictionary& dictionary_;
    SqliteStatement insert_;
    TotalsChanges totals_;
};

}  // namespace flowstore
