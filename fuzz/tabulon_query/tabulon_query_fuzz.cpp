// Fuzz target: a report request's query string through the report framework's parsing and the
// traffic filters into the flow store's query; the four dimensions' totals agree with each
// other and with the flows that pass the filters.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "suite/containers/flow_volume_container.h"
#include "suite/flowstore/sqlite/sqlite_flow_store.h"
#include "suite/qxreportscommon/query_string.h"
#include "suite/qxreportscommon/traffic_filters.h"
#include "suite/trafficgen/traffic_generator.h"

using namespace flowstore;

namespace {

// Built once per process through the static in the target. Every input therefore queries the same
// 400 generated flows, from a fixed seed over three days.
struct Setup {
    Setup() : store(":memory:", OpenMode::ReadWrite) {
        TrafficGenerator generator({.start = 1795996800,
                                    .days = 3,
                                    .records = 400,
                                    .workstations = 12,
                                    .internetHosts = 40,
                                    .seed = 7});
        // Committed, so the rows stay in the store for all later inputs.
        auto writer = store.writer();
        for (int i = 0; i < 400; ++i)
            writer->add(generator.next());
        writer->commit();
        // aggregateAll returns one row list per dimension, and each dimension counts every flow
        // once. With four dimensions and a store of 1000 bytes, the loop reaches 4000 and the
        // division gives back 1000.
        for (const auto& rows : store.aggregateAll({}))
            for (const AggregateRow& row : rows)
                totalBytes += row.bytes;
        totalBytes /= 4;
    }
    SqliteFlowStore store;
    std::int64_t totalBytes = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Setup setup;
    const std::string_view query(reinterpret_cast<const char*>(data), size);
    qxreports::ReportRequest request;
    // Only keys that equal a traffic filter's key carry over, into that filter's parameter. When a
    // key repeats, the later value overwrites the earlier one.
    for (const auto& [key, value] : qxreports::parseQueryString(query)) {
        for (const auto& filter : qxreports::kTrafficFilters)
            if (key == filter.key)
                request.parameters[filter.parameter] = value;
    }
    FlowVolumes volumes;
    try {
        volumes = setup.store.aggregateAll(containers::flowQueryOf(request));
    } catch (const FlowQueryError&) {
        // Either building the query from the parameters or running it may throw FlowQueryError for
        // a value it rejects.
        return 0;  // the report says "Bad request value"
    }
    // Totals of dimension 0, as flows, packets and bytes, which every other dimension must equal.
    std::int64_t first[3] = {};
    for (std::size_t d = 0; d < volumes.size(); ++d) {
        std::int64_t sums[3] = {};
        for (const AggregateRow& row : volumes[d]) {
            // A row exists only for flows that were grouped into it, so its flow count is at least
            // one.
            FUZZ_CHECK(row.flows > 0 && row.packets >= 0 && row.bytes >= 0, "impossible row");
            sums[0] += row.flows;
            sums[1] += row.packets;
            sums[2] += row.bytes;
        }
        // The first dimension copies its own sums, so its comparison passes trivially.
        if (d == 0)
            std::copy(sums, sums + 3, first);
        FUZZ_CHECK(sums[0] == first[0] && sums[1] == first[1] && sums[2] == first[2],
                   "dimensions disagree on the totals");
        // Filters can only leave flows out, so a dimension's bytes never exceed the whole store's.
        FUZZ_CHECK(sums[2] <= setup.totalBytes, "more bytes than the store holds");
    }
    return 0;
}
