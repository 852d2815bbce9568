#include "suite/containers/shared_volume_pass.h"

#include <map>

namespace containers {

SharedVolumePass::SharedVolumePass(std::string nativePath) : nativePath_(std::move(nativePath)) {}

flowstore::VolumeRows SharedVolumePass::rows(std::uint64_t serial,
                                             flowstore::FlowDimension dimension,
                                             const flowstore::FlowQuery& query) {
    std::lock_guard lock(mutex_);
    if (!store_)
        store_ = flowstore::openFlowStore(nativePath_, flowstore::OpenMode::ReadOnly);
    const auto d = static_cast<std::size_t>(dimension);
    if (serial_ != serial || taken_[d]) {
        // Forget the old pass first: a failed pass must not leave the previous request's rows.
        serial_.reset();
        volumes_ = {};
        volumes_ = store_->aggregateAll(query);
        serial_ = serial;
        taken_ = {};
    }
    taken_[d] = true;
    return std::move(volumes_[d]);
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
