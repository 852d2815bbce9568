/*
 * Keeps one process-wide map from symbolic name to report pointer. A single mutex is taken by
 * every call, and names() returns a copy of the keys in the map's sorted order.
 */
#include "suite/qxreportscommon/report_registry.h"

namespace qxreports {

ReportRegistry& ReportRegistry::instance() {
    static ReportRegistry registry;
    return registry;
}

void ReportRegistry::add(const std::string& name, AbstractReport* report) {
    std::lock_guard lock(mutex_);
    reports_[name] = report;
}

void ReportRegistry::remove(const std::string& name, AbstractReport* report) {
    std::lock_guard lock(mutex_);
    auto it = reports_.find(name);
    // Comparing the pointer keeps a report that was replaced under the same name from unlisting
    // the report that took its place.
    if (it != reports_.end() && it->second == report)
        reports_.erase(it);
}

AbstractReport* ReportRegistry::find(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto it = reports_.find(name);
    return it == reports_.end() ? nullptr : it->second;
}

std::vector<std::string> ReportRegistry::names() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& entry : reports_)
        names.push_back(entry.first);
    return names;
}

}  // namespace qxreports
