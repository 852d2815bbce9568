/*
 * Serves one flow-store dimension as an aggregate container. init resolves the store path or URL
 * and takes the pass shared by the services that name that store. computeRows moves that pass's
 * columns for the request into the result and turns store errors into request or service errors.
 * series converts the same request's traffic over time when first asked, and the free functions
 * translate between store and report types.
 */
#include "suite/containers/flow_volume_container.h"

#include "platform/native_path.h"
#include "suite/flow/protocol_names.h"
#include "suite/flow/stamp.h"
#include "suite/ktbmain/ktb_exceptions.h"
#include "suite/ktbmain/ktb_installation.h"
#include "suite/qxreportscommon/address_column.h"
#include "suite/qxreportscommon/request_problem.h"
#include "suite/qxreportscommon/traffic_filters.h"

namespace containers {

namespace {

constexpr const char* kDefaultStore = "data\\flows.db";

// A leading slash or backslash, or a colon as the second character, counts as absolute.
bool isAbsolute(const std::string& path) {
    return !path.empty() &&
           (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'));
}

bool isHostDimension(flowstore::FlowDimension dimension) {
    return dimension == flowstore::FlowDimension::SourceHost ||
           dimension == flowstore::FlowDimension::DestinationHost;
}

// Any step other than 60 seconds and flowstore::kHour is named "day".
const char* stepName(std::int64_t step) {
    return step == 60 ? "minute" : step == flowstore::kHour ? "hour" : "day";
}

}  // namespace

FlowVolumeContainer::FlowVolumeContainer(const char* name, flowstore::FlowDimension dimension)
    : AggregateContainer(nullptr, nullptr, name), dimension_(dimension) {
    // Host dimensions get the fifth column, addresses, which computeRows fills as result.at(4).
    if (isHostDimension(dimension))
        addColumn(qxreports::kAddressColumn, OutputColumn::Kind::Text);
}

int FlowVolumeContainer::init(int argc, char** argv) {
    int result = qxreports::AggregateContainer::init(argc, argv);
    if (result != 0)
        return result;
    std::string configured = arguments().find("store").value_or(kDefaultStore);
    // URLs go to the pass unchanged; only file paths are joined to the installation root and
    // turned into the native form.
    if (flowstore::isFlowStoreUrl(configured)) {
        storePath_ = configured;
        pass_ = sharedVolumePass(configured);
        return 0;
    }
    storePath_ =
        isAbsolute(configured) ? configured : ktb::joinPath(ktb::installationRoot(), configured);
    // The native path is the key under which services share a pass, while storePath_ keeps the
    // suite's backslash form.
    pass_ = sharedVolumePass(platform::nativePath(storePath_));
    return 0;
}

int FlowVolumeContainer::fini() {
    // Dropping this service's hold on the pass lets the store close once no other service holds
    // it.
    pass_.reset();
    return qxreports::AggregateContainer::fini();
}

int FlowVolumeContainer::computeRows(const qxreports::ReportRequest& request,
                                     AggregateResult& result) {
    // serial_ and the cleared series_ make series() read this request's pass, not an earlier
    // one's.
    serial_ = request.serial;
    series_.reset();
    try {
        // The rows' columns become the result's as they are.
        auto columns =
            std::move(pass_->rows(request.serial, dimension_, flowQueryOf(request))).take();
        result.at(0)->assignTexts(std::move(columns.keys), std::move(columns.ends));
        result.at(1)->assignNumbers(std::move(columns.flows));
        result.at(2)->assignNumbers(std::move(columns.packets));
        result.at(3)->assignNumbers(std::move(columns.bytes));
        if (isHostDimension(dimension_))
            result.at(4)->assignTexts(std::move(columns.addresses), std::move(columns.addressEnds));
    } catch (const flowstore::FlowQueryError& error) {
        // A filter value the store refuses becomes a request error naming its key and problem; the
        // other two cases become service errors.
        throw qxreports::RequestValueError({error.key(), error.problem()});
    } catch (const flowstore::FlowTotalsError& error) {
        throw KTB_ErrorException(std::string("The traffic cannot be counted exactly: ") +
                                 error.what());
    } catch (const flowstore::FlowStoreError& error) {
        throw KTB_ErrorException(std::string("The flow store cannot be read: ") + error.what());
    }
    return 0;
}

qxreports::TrafficChoices FlowVolumeContainer::choices(const std::string& periodFrom,
                                                       const std::string& periodTo) {
    try {
        SharedVolumePass::Choices stored =
            pass_->choices({.periodFrom = periodFrom, .periodTo = periodTo});
        qxreports::TrafficChoices choices{
            std::move(stored.adapters), {}, std::move(stored.services)};
        // Protocol numbers are turned into names here; the second member stays empty.
        for (int protocol : stored.protocols)
            choices.protocols.push_back(flowstore::protocolName(protocol));
        return choices;
    } catch (const flowstore::FlowStoreError& error) {
        throw KTB_ErrorException(std::string("The flow store cannot be read: ") + error.what());
    }
}

const qxreports::TrafficSeries* FlowVolumeContainer::series() const {
    // Filled once per request: computeRows resets series_, and when the pass holds another serial
    // the result is null and nothing is cached.
    if (!series_) {
        const std::optional<SharedVolumePass::Series> stored = pass_->series(serial_);
        if (!stored)
            return nullptr;
        series_ = reportSeries(stored->series, stored->dimension);
    }
    return &*series_;
}

qxreports::TrafficSeries reportSeries(const flowstore::TrafficSeries& series,
                                      flowstore::FlowDimension split) {
    qxreports::TrafficSeries out;
    // Only Protocol is named "protocol"; any other split is called "source host", the other value
    // that seriesDimensionFor picks.
    out.split = split == flowstore::FlowDimension::Protocol ? "protocol" : "source host";
    // A zero step means no series; the result keeps only its split.
    if (series.step == 0)
        return out;
    out.step = stepName(series.step);
    out.keys = series.keys;
    // There are intervals+1 bounds: the span's own from and to at the ends, with bucket starts
    // between them. For example, a span from 10:30 to 13:00 with an hour step, if intervalCount
    // gives 3, has the bounds 10:30, 11:00, 12:00 and 13:00.
    const std::int64_t intervals = flowstore::intervalCount(series.span, series.step);
    const std::int64_t first = flowstore::bucketOf(series.span.from, series.step);
    out.bounds.push_back(flowstore::formatStamp(series.span.from));
    for (std::int64_t i = 1; i < intervals; ++i)
        out.bounds.push_back(flowstore::formatStamp(first + i * series.step));
    out.bounds.push_back(flowstore::formatStamp(series.span.to));
    for (const flowstore::SeriesVolume& v : series.values) {
        out.values.push_back({static_cast<std::uint64_t>(v.flows),
                              static_cast<std::uint64_t>(v.packets),
                              static_cast<std::uint64_t>(v.bytes)});
    }
    return out;
}

flowstore::FlowQuery flowQueryOf(const qxreports::ReportRequest& request) {
    using qxreports::TrafficKey;
    // Each filter is read from the request under the parameter name that trafficFilter gives its
    // key.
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
