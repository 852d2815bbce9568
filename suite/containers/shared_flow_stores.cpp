#include "suite/containers/shared_flow_stores.h"

#include <map>
#include <mutex>

namespace containers {

std::shared_ptr<flowstore::FlowStore> sharedFlowStore(const std::string& nativePath) {
    static std::mutex mutex;
    // Weak references: the store closes when the last service that uses it is removed.
    static std::map<std::string, std::weak_ptr<flowstore::FlowStore>> stores;
    std::lock_guard lock(mutex);
    std::shared_ptr<flowstore::FlowStore> store = stores[nativePath].lock();
    if (!store) {
        store = flowstore::openFlowStore(nativePath, flowstore::OpenMode::ReadOnly);
        stores[nativePath] = store;
    }
    return store;
}

}  // namespace containers
