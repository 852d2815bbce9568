/*
 * Caches one aggregation per request serial under a mutex. rows runs aggregateWithSeries for all
 * dimensions when the serial is new or the dimension asked for was already handed out, and then
 * moves out that dimension's rows. series returns that pass's chart data for a matching serial,
 * and choices reads the filter form's lists. The store opens at the first rows or choices call,
 * and sharedVolumePass keeps one pass per native path.
 */
#include "suite/containers/shared_volume_pass.h"

#include <map>

namespace containers {

SharedVolumePass::SharedVolumePass(std::string nativePath) : nativePath_(std::move(nativePath)) {}

flowstore::VolumeRows SharedVolumePass::rows(std::uint64_t serial,
                                             flowstore::FlowDimension dimension,
                                             const flowstore::FlowQuery& query) {
    std::lock_guard lock(mutex_);
    openStore();
    const auto d = static_cast<std::size_t>(dimension);
    // For example, four services asking with serial 7 share one pass; a fifth request for an
    // already taken dimension with serial 7 runs the pass again, since those rows were moved out.
    if (serial_ != serial || taken_[d]) {
        // Forget the old pass first: a failed pass must not leave the previous request's rows.
        serial_.reset();
        volumes_ = {};
        const flowstore::FlowDimension split = seriesDimensionFor(query);
        flowstore::VolumesAndSeries answer = store_->aggregateWithSeries(query, split, kSeriesKeys);
        volumes_ = std::move(answer.volumes);
        series_ = {split, std::move(answer.series)};
        serial_ = serial;
        // taken_ is cleared only after a pass succeeds; if aggregateWithSeries throws, serial_
        // stays empty, so the next call runs the pass again.
        taken_ = {};
    }
    taken_[d] = true;
    return std::move(volumes_[d]);
}

std::optional<SharedVolumePass::Series> SharedVolumePass::series(std::uint64_t serial) {
    std::lock_guard lock(mutex_);
    if (serial_ != serial)
        return std::nullopt;
    return series_;
}

SharedVolumePass::Choices SharedVolumePass::choices(const flowstore::FlowQuery& period) {
    std::lock_guard lock(mutex_);
    openStore();
    std::vector<int> protocols;
    try {
        protocols = store_->protocols(period);
    } catch (const flowstore::FlowQueryError&) {
        // A refused request's period: the form offers what the whole store holds.
        protocols = store_->protocols({});
    }
    return {store_->adapters(), std::move(protocols), store_->services()};
}

void SharedVolumePass::openStore() {
    if (!store_)
        store_ = flowstore::openFlowStore(nativePath_, flowstore::OpenMode::ReadOnly);
}

flowstore::FlowDimension seriesDimensionFor(const flowstore::FlowQuery& query) {
    return query.protocol.empty() ? flowstore::FlowDimension::Protocol
                                  : flowstore::FlowDimension::SourceHost;
}

std::shared_ptr<SharedVolumePass> sharedVolumePass(const std::string& nativePath) {
    static std::mutex mutex;
    // Weak references: the store closes when the last service that uses it is removed.
    static std::map<std::string, std::weak_ptr<SharedVolumePass>> passes;
    std::lock_guard lock(mutex);
    // An expired weak pointer is replaced, so a path that every service has let go of gets a fresh
    // pass on its next use.
    std::shared_ptr<SharedVolumePass> pass = passes[nativePath].lock();
    if (!pass) {
        pass = std::make_shared<SharedVolumePass>(nativePath);
        passes[nativePath] = pass;
    }
    return pass;
}

}  // namespace containers
