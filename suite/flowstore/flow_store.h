// The flow store as the container services and the import tools see it. Each back end
// (sqlite/, clickhouse/) implements this interface and registers itself under its URL
// scheme; the interface knows none of them. A name without a scheme is a file, which the
// back end registered for files (the embedded SQLite store) opens.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "suite/flow/flow_record.h"
#include "suite/flowstore/flow_query.h"
#include "suite/flowstore/traffic_series.h"
#include "suite/flowstore/volume_rows.h"

namespace flowstore {

// The rows of the four dimensions of one query, indexed by FlowDimension.
using FlowVolumes = std::array<VolumeRows, 4>;

struct VolumesAndSeries {
    FlowVolumes volumes;
    TrafficSeries series;
};

// The first `count` keys of a dimension's rows: its busiest.
std::vector<std::string> busiestKeys(const VolumeRows& rows, std::size_t count);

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

    // The query's bytes, flows and packets per interval of its period, one series per key of
    // `split` and one for the rest (see traffic_series.h). Refuses what aggregateAll refuses.
    virtual TrafficSeries series(const FlowQuery& query, const SeriesSplit& split) = 0;

    // aggregateAll's volumes and the series split by the `keys` busiest keys of `dimension`
    // (the first of its rows). The base asks for them one after the other; a store that can
    // reads both in one pass.
    virtual VolumesAndSeries aggregateWithSeries(const FlowQuery& query, FlowDimension dimension,
                                                 std::size_t keys);

    // The distinct adapter names, sorted.
    virtual std::vector<std::string> adapters() = 0;
    // The distinct protocol numbers of the flows stored on the days that the query's period
    // touches (its other filters do not count), ascending.
    virtual std::vector<int> protocols(const FlowQuery& query) = 0;
    // The distinct names of the stored flows' services (ports without a name left out), in
    // byte order.
    virtual std::vector<std::string> services() = 0;

    // One writer at a time; the thread that holds it may still query the store.
    virtual std::unique_ptr<FlowWriter> writer() = 0;

    // Adds the records in one transaction: all of them or none.
    void insert(const std::vector<FlowRecord>& records);

    // Deletes at most `limit` flows that started before `time`, in one
    // transaction, and says how many: the retention's small steps.
    virtual std::int64_t deleteBefore(std::int64_t time, std::int64_t limit) = 0;
};

enum class OpenMode { ReadOnly, ReadWrite };

// A back end: the scheme of the names it opens ("clickhouse" for "clickhouse://..."), or an
// empty scheme for the one that opens file paths, and how it opens a store.
struct FlowStoreBackend {
    const char* scheme;
    std::unique_ptr<FlowStore> (*open)(const std::string& name, OpenMode mode);
};

// Adds a back end to the table; a back end calls it from a static object of its own file,
// so linking the back end's library (whole) is what makes its scheme known.
bool registerFlowStoreBackend(FlowStoreBackend backend);

// True when the name has the form "scheme://..." of a registered back end: such a name is a
// server's address, never a path to be resolved against a folder.
bool isFlowStoreUrl(const std::string& name);

// Opens the store a name gives: "clickhouse://host:port/database[?cluster=NAME&timeout=S&...]"
// the ClickHouse store, any name without a scheme the SQLite file. ReadOnly refuses a missing
// store; ReadWrite creates it when needed. Throws FlowStoreError for a scheme that no linked
// back end registered.
std::unique_ptr<FlowStore> openFlowStore(const std::string& name, OpenMode mode);

}  // namespace flowstore
