#include "suite/containers/flow_volume_container.h"

#include "platform/native_path.h"
#include "suite/ktbmain/ktb_exceptions.h"
#include "suite/ktbmain/ktb_installation.h"
#include "suite/qxreportscommon/request_problem.h"
#include "suite/qxreportscommon/traffic_filters.h"

namespace containers {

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
    int result = qxreports::AggregateContainer::init(argc, argv);
    if (result != 0)
        return result;
    std::string configured = arguments().find("store").value_or(kDefaultStore);
    if (flowstore::isFlowStoreUrl(configured)) {
        storePath_ = configured;
        pass_ = sharedVolumePass(configured);
        return 0;
    }
    storePath_ =
        isAbsolute(configured) ? configured : ktb::joinPath(ktb::installationRoot(), configured);
    pass_ = sharedVolumePass(platform::nativePath(storePath_));
    return 0;
}

int FlowVolumeContainer::fini() {
    pass_.reset();
    return qxreports::AggregateContainer::fini();
}

int FlowVolumeContainer::computeRows(const qxreports::ReportRequest& request,
                                     AggregateResult& result) {
    try {
        for (const flowstore::AggregateRow& row :
             pass_->rows(request.serial, dimension_, flowQueryOf(request))) {
            addRow(result, row.key, static_cast<std::uint64_t>(row.flows),
                   static_cast<std::uint64_t>(row.packets), static_cast<std::uint64_t>(row.bytes));
        }
    } catch (const flowstore::FlowQueryError& error) {
        throw qxreports::RequestValueError({error.key(), error.problem()});
    } catch (const flowstore::FlowTotalsError& error) {
        throw KTB_ErrorException(std::string("The traffic cannot be counted exactly: ") +
                                 error.what());
    } catch (const flowstore::FlowStoreError& error) {
        throw KTB_ErrorException(std::string("The flow store cannot be read: ") + error.what());
    }
    return 0;
}

flowstore::FlowQuery flowQueryOf(const qxreports::ReportRequest& request) {
    using qxreports::TrafficKey;
    auto value = [&request](TrafficKey key) {
        return request.parameter(qxreports::trafficFilter(key).parameter);
    };
    return flowstore::FlowQuery{
        .periodFrom = value(TrafficKey::PeriodFrom),
        .periodTo = value(TrafficKey::PeriodTo),
        .adapter = value(TrafficKey::Adapter),
        .sourceAddressMask = value(TrafficKey::SourceAddressMask),
        .sourceHostMask = value(TrafficKey::SourceHostMask),
        .destAddressMask = value(TrafficKey::DestAddressMask),
        .destHostMask = value(TrafficKey::DestHostMask),
        .protocol = value(TrafficKey::Protocol),
        .service = value(TrafficKey::Service),
    };
}

}  // namespace containers
