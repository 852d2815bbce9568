#include "suite/flowstore/flow_store.h"

#include <cctype>
#include <mutex>
#include <string_view>

namespace flowstore {

namespace {

constexpr std::string_view kSchemeEnd = "://";

// Filled by the back ends' static registrations before main(); read afterwards.
struct BackendTable {
    std::mutex mutex;
    std::vector<FlowStoreBackend> backends;
};

// A function-local static, so the table exists before any static registration uses it, whatever
// the order of initialization.
BackendTable& backendTable() {
    static BackendTable table;
    return table;
}

// The scheme of "scheme://rest", or an empty view when the name has none.
std::string_view schemeOf(std::string_view name) {
    const auto end = name.find(kSchemeEnd);
    if (end == std::string_view::npos || end == 0)
        return {};
    for (const char c : name.substr(0, end))
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'))
            return {};
    return name.substr(0, end);
}

const FlowStoreBackend* findBackend(std::string_view scheme) {
    BackendTable& table = backendTable();
    std::lock_guard lock(table.mutex);
    for (const FlowStoreBackend& backend : table.backends)
        if (scheme == backend.scheme)
            return &backend;
    return nullptr;
}

}  // namespace

void FlowStore::insert(const std::vector<FlowRecord>& records) {
    const auto batch = writer();
    for (const FlowRecord& r : records)
        batch->add(r);
    batch->commit();
}

// Takes the first count keys in the rows' own order; fewer when there are fewer rows, none when
// count is 0.
std::vector<std::string> busiestKeys(const VolumeRows& rows, std::size_t count) {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < rows.size() && i < count; ++i)
        keys.emplace_back(rows.key(i));
    return keys;
}

VolumesAndSeries FlowStore::aggregateWithSeries(const FlowQuery& query, FlowDimension dimension,
                                                std::size_t keys) {
    // volumes is indexed by the dimension's enum value, and the series is asked only for that
    // dimension's busiest keys.
    VolumesAndSeries answer{aggregateAll(query), {}};
    answer.series = series(
        query, {dimension, busiestKeys(answer.volumes[static_cast<std::size_t>(dimension)], keys)});
    return answer;
}

std::vector<AggregateRow> FlowStore::aggregate(FlowDimension dimension, const FlowQuery& query) {
    return aggregateAll(query)[static_cast<std::size_t>(dimension)].rows();
}

bool registerFlowStoreBackend(FlowStoreBackend backend) {
    BackendTable& table = backendTable();
    std::lock_guard lock(table.mutex);
    // A scheme is taken once: a second registration of it returns false and leaves the first in
    // place.
    for (const FlowStoreBackend& known : table.backends)
        if (std::string_view(known.scheme) == backend.scheme)
            return false;
    table.backends.push_back(backend);
    return true;
}

bool isFlowStoreUrl(const std::string& name) {
    const std::string_view scheme = schemeOf(name);
    return !scheme.empty() && findBackend(scheme) != nullptr;
}

std::unique_ptr<FlowStore> openFlowStore(const std::string& name, OpenMode mode) {
    const std::string_view scheme = schemeOf(name);
    // A scheme no back end knows is part of a file name, as it always was.
    const FlowStoreBackend* backend = findBackend(scheme);
    // A name with an unknown scheme or none goes whole to the back end registered under the empty
    // scheme.
    if (backend == nullptr)
        backend = findBackend({});
    if (backend == nullptr)
        throw FlowStoreError("no flow store back end opens \"" + name + "\"");
    return backend->open(name, mode);
}

}  // namespace flowstore
