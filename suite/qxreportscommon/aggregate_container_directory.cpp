/*
 * A singleton list of container pointers that ignores duplicates. prepareAll hands a request to a
 * snapshot of that list and keeps going past failures.
 */
#include "qxreportscommon/aggregate_container_directory.h"

#include <algorithm>

#include "qxreportscommon/aggregate_container.h"

AggregateContainerDirectory& AggregateContainerDirectory::instance() {
    static AggregateContainerDirectory directory;
    return directory;
}

void AggregateContainerDirectory::add(AggregateContainer* container) {
    std::lock_guard lock(mutex_);
    // Adding the same container twice keeps one entry.
    if (std::find(containers_.begin(), containers_.end(), container) == containers_.end()) {
        containers_.push_back(container);
    }
}

void AggregateContainerDirectory::remove(AggregateContainer* container) {
    std::lock_guard lock(mutex_);
    containers_.erase(std::remove(containers_.begin(), containers_.end(), container),
                      containers_.end());
}

int AggregateContainerDirectory::prepareAll(const ReportRequest& request) {
    std::vector<AggregateContainer*> containers;
    {
        std::lock_guard lock(mutex_);
        // The snapshot lets each prepare run without holding the directory's mutex. Containers
        // added during the run are not reached.
        containers = containers_;
    }
    int status = 0;
    for (AggregateContainer* container : containers) {
        int result = container->prepare(request);
        // The first nonzero result is kept, but the rest still run. Example: results 0, 3, 5 give
        // 3.
        if (result != 0 && status == 0)
            status = result;
    }
    return status;
}
