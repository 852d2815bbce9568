#include "suite/qxreportscommon/ini_report_config.h"

#include "platform/native_path.h"

#include <ini.h>

namespace qxreports {

namespace {

using Values = std::map<std::pair<std::string, std::string>, std::string>;

int takeValue(void* user, const char* section, const char* name, const char* value) {
    (*static_cast<Values*>(user))[{section, name}] = value;
    return 1;
}

}  // namespace

bool IniReportConfig::load(const std::string& windowsPath) {
    Values values;
    if (ini_parse(platform::nativePath(windowsPath).c_str(), takeValue, &values) != 0)
        return false;
    values_ = std::move(values);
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
