// The embedded flow store: one SQLite file with the flows in narrow rows of dictionary ids,
// and day totals kept current by every write. A report reads the totals of the whole days of
// its period and only the flows at its edges (see period_pieces.h), so its cost follows the
// number of distinct conversations in a day, not of flows. Safe to share between threads:
// calls are serialised.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "suite/flowstore/flow_store.h"
#include "suite/flowstore/period_pieces.h"
#include "suite/flowstore/sqlite/flow_dictionary.h"
#include "suite/flowstore/sqlite/flow_row_writer.h"
#include "suite/flowstore/sqlite/series_tally.h"
#include "suite/flowstore/sqlite/sqlite_database.h"

namespace flowstore {

class SqliteFlowStore : public FlowStore {
  public:
    // ReadWrite creates the store, or converts one of the first layout in place;
    // ReadOnly refuses a missing file and a store it would have to convert.
    SqliteFlowStore(const std::string& path, OpenMode mode);

    FlowVolumes aggregateAll(const FlowQuery& query) override;
    // In sqlite_series.cpp: the series from the volumes' own pass, and by key in a pass of
    // its own.
    VolumesAndSeries aggregateWithSeries(const FlowQuery& query, FlowDimension dimension,
                                         std::size_t keys) override;
    TrafficSeries series(const FlowQuery& query, const SeriesSplit& split) override;
    std::vector<std::string> adapters() override;
    std::vector<int> protocols(const FlowQuery& query) override;
    std::vector<std::string> services() override;
    std::unique_ptr<FlowWriter> writer() override;
    std::int64_t deleteBefore(std::int64_t time, std::int64_t limit) override;

  private:
    class Writer;
    // The first and the last minute that holds a stored flow's start, if any.
    std::optional<TimeSpan> storedMinutes();
    // The volumes of a query; with `series`, its traffic over time in the same pass.
    FlowVolumes pass(const FlowQuery& query, SeriesTally* series);

    std::recursive_mutex mutex_;
    SqliteDatabase db_;
    FlowDictionary dictionary_;
    FlowRowWriter* openRows_ = nullptr;  // the open writer's rows, read by its own thread
};

}  // namespace flowstore
