// The flow stores of this process, shared by the container services: the four services of a
// report name the same store, and the store answers all four of a request's aggregations in
// one pass only when they ask the same store object.
#pragma once

#include <memory>
#include <string>

#include "suite/flowstore/flow_store.h"

namespace containers {

// The read-only store at `nativePath`, opened on first use and kept while a service holds it.
// Throws flowstore::FlowStoreError when it cannot be opened.
std::shared_ptr<flowstore::FlowStore> sharedFlowStore(const std::string& nativePath);

}  // namespace containers
