// The flow store as the container services and the import tools see it. The
// SQLite store is the embedded default; a server database only needs another
// implementation of this interface and a case in openFlowStore.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "suite/flowstore/flow_query.h"
#include "suite/flowstore/flow_record.h"

namespace flowstore {

// The rows of the four dimensions of one query, indexed by FlowDimension.
using FlowVolumes = std::array<std::vector<AggregateRow>, 4>;

// Adds flows inside one transaction: commit() makes them visible together;
// a writer destroyed without commit() leaves the store as it was.
class FlowWriter {
  public:
    virtual ~FlowWriter() = default;
    virtual void add(const FlowRecord& record) = 0;
    virtual void commit() = 0;
};

class FlowStore {
  public:
    virtual ~FlowStore() = default;

    // For each dimension, the flows, packets and bytes per key of the flows
    // that pass every filter of the query, largest byte total first, then by
    // key: all four dimensions in one pass over the flows.
    virtual FlowVolumes aggregateAll(const FlowQuery& query) = 0;

    // One dimension's rows, as aggregateAll gives them.
    std::vector<AggregateRow> aggregate(FlowDimension dimension, const FlowQuery& query);

    // The distinct adapter names, sorted.
    virtual std::vector<std::string> adapters() = 0;

    // One writer at a time; the thread that holds it may still query the store.
    virtual std::unique_ptr<FlowWriter> writer() = 0;

    // Adds the records in one transaction: all of them or none.
    void insert(const std::vector<FlowRecord>& records);

    // Around a large load: lets the store drop what slows inserts down (its
    // secondary indexes) and rebuild it at the end.
    virtual void beginBulkLoad() = 0;
    virtual void endBulkLoad() = 0;

    // Deletes at most `limit` flows that started before `time`, in one
    // transaction, and says how many: the retention's small steps.
    virtual std::int64_t deleteBefore(std::int64_t time, std::int64_t limit) = 0;
};

enum class OpenMode { ReadOnly, ReadWrite };

// A name "clickhouse://host:port/database[?cluster=NAME]" opens the ClickHouse store, any
// other the SQLite file. ReadOnly refuses a missing store; ReadWrite creates it when needed.
std::unique_ptr<FlowStore> openFlowStore(const std::string& path, OpenMode mode);

}  // namespace flowstore
