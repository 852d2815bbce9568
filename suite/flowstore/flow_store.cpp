#include "suite/flowstore/flow_store.h"

#include "suite/flowstore/sqlite_flow_store.h"

namespace flowstore {

std::unique_ptr<FlowStore> openFlowStore(const std::string& path, OpenMode mode) {
  return std::make_unique<SqliteFlowStore>(path, mode);
}

}  // namespace flowstore
