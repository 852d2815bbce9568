/*
 * Provides a test container for the report to read from. init keeps four options taken from the
 * service arguments: a rows file, a request parameter to echo, and a copy source and target.
 * computeRows answers each request by adding an optional echo row first, then one row per CSV line
 * of the rows file. finishResult can copy one file over another before the base class finishes the
 * result, which lets a test change files while a report is running. ACE_FACTORY_DEFINE makes the
 * class loadable by the service configurator.
 */
#include "tests/report/table_container.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/native_path.h"
#include "platform/text_mode_file.h"

TableContainer::TableContainer() : AggregateContainer(nullptr, nullptr, "TableContainer") {}

int TableContainer::init(int argc, char** argv) {
    int result = qxreports::AggregateContainer::init(argc, argv);
    if (result != 0)
        return result;
    // An option that is not given becomes "", and an empty value switches its feature off in
    // computeRows and finishResult.
    rowsPath_ = arguments().find("rows").value_or("");
    echoParameter_ = arguments().find("echo").value_or("");
    finishCopy_ = arguments().find("finish-copy").value_or("");
    finishTarget_ = arguments().find("finish-target").value_or("");
    return 0;
}

int TableContainer::finishResult() {
    if (!finishCopy_.empty()) {
        // Copy errors go into this code and are never checked, so a failed copy cannot make
        // finishing the result fail.
        std::error_code ignored;
        std::filesystem::copy_file(platform::nativePath(finishCopy_),
                                   platform::nativePath(finishTarget_),
                                   std::filesystem::copy_options::overwrite_existing, ignored);
    }
    return qxreports::AggregateContainer::finishResult();
}

int TableContainer::computeRows(const qxreports::ReportRequest& request, AggregateResult& result) {
    // The echo row counts 1 and 1 with 999999999999 bytes, which puts it above the data rows. With
    // protocol=TCP, for example, the proto table gets a first TCP row ahead of the file's own TCP
    // row.
    if (!echoParameter_.empty() && !request.parameter(echoParameter_).empty()) {
        addRow(result, request.parameter(echoParameter_), 1, 1, 999999999999ull);
    }
    if (rowsPath_.empty())
        return 0;
    std::optional<std::string> text = platform::readTextFile(rowsPath_);
    // An unreadable rows file fails the request with -1, while having no rows file at all yields
    // just the echo row.
    if (!text)
        return -1;
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        // The key may hold commas: the three numbers are the last three fields.
        size_t c3 = line.rfind(',');
        size_t c2 =
            c3 == std::string::npos || c3 == 0 ? std::string::npos : line.rfind(',', c3 - 1);
        size_t c1 =
            c2 == std::string::npos || c2 == 0 ? std::string::npos : line.rfind(',', c2 - 1);
        if (c1 == std::string::npos)
            continue;
        addRow(result, line.substr(0, c1), std::strtoull(line.c_str() + c1 + 1, nullptr, 10),
               std::strtoull(line.c_str() + c2 + 1, nullptr, 10),
               std::strtoull(line.c_str() + c3 + 1, nullptr, 10));
    }
    return 0;
}

ACE_FACTORY_DEFINE(ACE_Local_Service, TableContainer)
