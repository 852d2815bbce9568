// The reports that exist in this process, by symbolic name. A report service library owns its
// report object; the report framework lists every BaseReport here while it exists, so that a
// runner that loaded the library through the service configurator can reach the report:
//
//     AbstractReport* report = ReportRegistry::instance().find("poly_view");
//
// The registry refers to the reports and owns none of them.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

class AbstractReport;

namespace qxreports {

class ReportRegistry {
  public:
    static ReportRegistry& instance();

    // Lists a report under its name (a later report of the same name takes the place).
    void add(const std::string& name, AbstractReport* report);
    // Unlists the report, if it is the one listed under that name.
    void remove(const std::string& name, AbstractReport* report);
    // The report listed under this name, or null.
    AbstractReport* find(const std::string& name);
    std::vector<std::string> names();

  private:
    std::mutex mutex_;
    std::map<std::string, AbstractReport*> reports_;
};

}  // namespace qxreports
