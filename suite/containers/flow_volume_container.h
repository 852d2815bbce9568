// An aggregate container service backed by the flow store: for each report request it asks
// the store for the flows, packets and bytes per key of one dimension (source host,
// destination host, protocol or service) under the request's filters.
//
// Service argument: "--store=<path>", the flow store, relative to the installation root
// unless absolute (default data\flows.db), or a ClickHouse store's URL
// "clickhouse://host:port/database[?cluster=NAME]". The store is opened at the first request, so a
// service configuration can be loaded before any data exists. The services that name the same
// store share one pass over it per request (SharedVolumePass). The host services' results have a
// fifth column, "addresses": the row's addresses, separated by blanks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "suite/containers/shared_volume_pass.h"
#include "suite/flowstore/flow_store.h"
#include "suite/qxreportscommon/aggregate_container.h"
#include "suite/qxreportscommon/traffic_details.h"

namespace containers {

class FlowVolumeContainer : public qxreports::AggregateContainer, public qxreports::TrafficDetails {
  public:
    FlowVolumeContainer(const char* name, flowstore::FlowDimension dimension);

    int init(int argc, char** argv) override;
    int fini() override;

    // The store's adapters, the protocols of the period's days (by name) and the named
    // services.
    qxreports::TrafficChoices choices(const std::string& periodFrom,
                                      const std::string& periodTo) override;
    // The traffic over time that the pass of this service's last request read.
    const qxreports::TrafficSeries* series() const override;

    // The store's path as the suite shows it (joined with backslashes).
    const std::string& storePath() const { return storePath_; }

  protected:
    // Throws qxreports::RequestValueError when a filter value cannot be used, KTB_ErrorException
    // when the store fails.
    int computeRows(const qxreports::ReportRequest& request, AggregateResult& result) override;

  private:
    flowstore::FlowDimension dimension_;
    std::string storePath_;
    std::shared_ptr<SharedVolumePass> pass_;
    std::uint64_t serial_ = 0;
    // The series of request serial_, taken from the pass when first asked for.
    mutable std::optional<qxreports::TrafficSeries> series_;
};

// The store's series in the report framework's terms: stamps for the intervals' bounds, the
// split and the step by name.
qxreports::TrafficSeries reportSeries(const flowstore::TrafficSeries& series,
                                      flowstore::FlowDimension split);

// The request's filter values, taken by their parameter names, as the flow store asks for them.
flowstore::FlowQuery flowQueryOf(const qxreports::ReportRequest& request);

}  // namespace containers
