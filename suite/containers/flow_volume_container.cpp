#include "suite/containers/flow_volume_container.h"

#include "ktbmain/ktb_exceptions.h"
#include "ktbmain/ktb_installation.h"
#include "platform/native_path.h"
#include "suite/containers/shared_flow_stores.h"

namespace {

constexpr const char* kDefaultStore = "data\\flows.db";

bool isAbsolute(const std::string& path) {
    return !path.empty() &&
           (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'));
}

}  // namespace

FlowVolumeContainer::FlowVolumeContainer(const char* name, flowstore::FlowDimension dimension)
    : AggregateContainer(nullptr, nullptr, name), dimension_(dimension) {}

int FlowVolumeContainer::init(int argc, char** argv) {
    int result = AggregateContainer::init(argc, argv);
    if (result != 0)
        return result;
    std::string configured = arguments().find("store").value_or(kDefaultStore);
    storePath_ =
        isAbsolute(configured) ? configured : ktb::joinPath(ktb::installationRoot(), configured);
    return 0;
}

int FlowVolumeContainer::fini() {
    store_.reset();
    return AggregateContainer::fini();
}

flowstore::FlowStore& FlowVolumeContainer::store() {
    if (!store_)
        store_ = containers::sharedFlowStore(platform::nativePath(storePath_));
    return *store_;
}

int FlowVolumeContainer::computeRows(const ReportRequest& request, AggregateResult& result) {
    try {
        for (const flowstore::AggregateRow& row :
             store().aggregate(dimension_, flowQueryOf(request))) {
            addRow(result, row.key, static_cast<std::uint64_t>(row.flows),
                   static_cast<std::uint64_t>(row.packets), static_cast<std::uint64_t>(row.bytes));
        }
    } catch (const flowstore::FlowQueryError& error) {
        throw KTB_ErrorException(std::string("Bad request value: ") + error.what());
    } catch (const flowstore::FlowStoreError& error) {
        throw KTB_ErrorException(std::string("The flow store cannot be read: ") + error.what());
    }
    return 0;
}

flowstore::FlowQuery flowQueryOf(const ReportRequest& request) {
    return flowstore::FlowQuery{
        .periodFrom = request.parameter("period_from"),
        .periodTo = request.parameter("period_to"),
        .adapter = request.parameter("adapter_name"),
        .sourceAddressMask = request.parameter("filter_source_address_mask"),
        .sourceHostMask = request.parameter("filter_source_host_mask"),
        .destAddressMask = request.parameter("filter_dest_address_mask"),
        .destHostMask = request.parameter("filter_dest_host_mask"),
        .protocol = request.parameter("filter_protocol"),
        .service = request.parameter("filter_service"),
    };
}
