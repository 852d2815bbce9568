// The aggregate containers that are initialised in this process, so that the report framework
// can hand each request to them. Containers list and unlist themselves.
#pragma once

#include <mutex>
#include <vector>

#include "qxreportscommon/report_request.h"

class AggregateContainer;

class AggregateContainerDirectory {
  public:
    static AggregateContainerDirectory& instance();

    void add(AggregateContainer* container);
    void remove(AggregateContainer* container);

    // Hands the request to every listed container, in listing order. 0 when all succeeded,
    // else the first other result.
    int prepareAll(const ReportRequest& request);

  private:
    std::mutex mutex_;
    std::vector<AggregateContainer*> containers_;
};
