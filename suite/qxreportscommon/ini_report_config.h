// The reports' configuration file: an INI file with one section per report, named after the
// report's symbolic name ("[poly_view]"), holding "key = value" lines. Lines starting with ';'
// or '#' are comments.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "suite/qxreportscommon/report_config.h"

namespace qxreports {

class IniReportConfig : public ReportConfig {
  public:
    // Reads the file (a path built with backslashes). False, keeping nothing, when it cannot be
    // read or is not a valid INI file.
    bool load(const std::string& windowsPath);

    int getString(const std::string& section, const std::string& key,
                  std::string& value) const override;

  private:
    std::map<std::pair<std::string, std::string>, std::string> values_;
};

}  // namespace qxreports
