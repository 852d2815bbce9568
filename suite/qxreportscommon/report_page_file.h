// Where a report writes its page: output\<symbolic name>.html under the installation root. The
// report writes the page and the runner removes it before each request, before anything can
// fail, so both take the place from here.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "suite/ktbmain/ktb_installation.h"

namespace qxreports {

// Whether `name` can be a report's symbolic name: letters, digits and underscores, so that
// its page stays inside the output folder.
inline bool isReportName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) != 0 || c == '_';
    });
}

// The page file of report `reportName`, joined with backslashes like every suite path.
inline std::string reportPageFile(const std::string& root, const std::string& reportName) {
    return ktb::joinPath(ktb::joinPath(root, "output"), reportName + ".html");
}

}  // namespace qxreports
