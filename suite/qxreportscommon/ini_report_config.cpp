/*
 * Loads an INI file into a map keyed by (section, key) and answers lookups from it. getString
 * returns 0 with the value, or -1 and leaves value untouched.
 */
#include "suite/qxreportscommon/ini_report_config.h"

#include "platform/ini_file.h"

namespace qxreports {

bool IniReportConfig::load(const std::string& windowsPath) {
    const auto ini = platform::readIniFile(windowsPath);
    // A nonzero firstBadLine means some line was rejected. Both failures return before values_ is
    // cleared.
    if (!ini || ini->firstBadLine != 0)
        return false;
    values_.clear();
    // A key given twice in a section takes its last value.
    for (const platform::IniEntry& entry : ini->entries)
        values_[{entry.section, entry.key}] = entry.value;
    return true;
}

int IniReportConfig::getString(const std::string& section, const std::string& key,
                               std::string& value) const {
    auto it = values_.find({section, key});
    if (it == values_.end())
        return -1;
    value = it->second;
    return 0;
}

}  // namespace qxreports
