#include "suite/containers/shared_volume_pass.h"

#include <map>

namespace containers {

SharedVolumePass::SharedVolumePass(std::string nativePath) : nativePath_(std::move(nativePath)) {}

std::vector<flowstore::AggregateRow> SharedVolumePass::rows(std::uint64_t serial,
                                                            flowstore::FlowDimension dimension,
                                                            const flowstore::FlowQuery& query) {
    std::lock_guard lock(mutex_);
    openStore();
    if (serial_ != serial) {
        // Forget the old pass first: a failed pass must not leave the previous request's rows.
        serial_.reset();
        volumes_ = store_->aggregateAll(query);
        series_.split = seriesSplitFor(query, volumes_);
        series_.series = store_->series(query, series_.split);
        serial_ = serial;
    }
    return volumes_[static_cast<std::size_t>(dimension)];
}

std::optional<SharedVolumePass::Series> SharedVolumePass::series(std::uint64_t serial) {
    std::lock_guard lock(mutex_);
    if (serial_ != serial)
        return std::nullopt;
    return series_;
}

SharedVolumePass::Choices SharedVolumePass::choices() {
    std::lock_guard lock(mutex_);
    openStore();
    return {store_->adapters(), store_->protocols(), store_->services()};
}

void SharedVolumePass::openStore() {
    if (!store_)
        store_ = flowstore::openFlowStore(nativePath_, flowstore::OpenMode::ReadOnly);
}

flowstore::SeriesSplit seriesSplitFor(const flowstore::FlowQuery& query,
                                      const flowstore::FlowVolumes& volumes) {
    constexpr std::size_t kSeriesKeys = 5;
    const auto dimension = query.protocol.empty() ? flowstore::FlowDimension::Protocol
                                                  : flowstore::FlowDimension::SourceHost;
    flowstore::SeriesSplit split{dimension, {}};
    for (const flowstore::AggregateRow& row : volumes[static_cast<std::size_t>(dimension)]) {
        if (split.keys.size() == kSeriesKeys)
            break;
        split.keys.push_back(row.key);
    }
    return split;
}

std::shared_ptr<SharedVolumePass> sharedVolumePass(const std::string& nativePath) {
    static std::mutex mutex;
    // Weak references: the store closes when the last service that uses it is removed.
    static std::map<std::string, std::weak_ptr<SharedVolumePass>> passes;
    std::lock_guard lock(mutex);
    std::shared_ptr<SharedVolumePass> pass = passes[nativePath].lock();
    if (!pass) {
        pass = std::make_shared<SharedVolumePass>(nativePath);
        passes[nativePath] = pass;
    }
    return pass;
}

}  // namespace containers
