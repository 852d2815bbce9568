// Where a report reads its settings: named values grouped in sections, one section per report.
#pragma once

#include <string>

namespace qxreports {

class ReportConfig {
  public:
    virtual ~ReportConfig() = default;
    // 0 and `value` filled when the section has the key; -1 and `value` untouched otherwise.
    virtual int getString(const std::string& section, const std::string& key,
                          std::string& value) const = 0;
};

}  // namespace qxreports
