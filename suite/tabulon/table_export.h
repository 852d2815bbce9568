// The report's tables for scripts: when a query asks for format=json or format=csv, the runner
// still has the report write its page, then answers with every row of every container the
// report read (not only the rows the page shows), exact numbers and the request's values.
// The schema is described in README.md ("Tables for scripts").
#pragma once

#include <optional>
#include <string>

#include "suite/tabulon/report_runner.h"
#include "suite/tabulon/run_outcome.h"

class BaseReport;

namespace tabulon {

enum class TableFormat { Html, Json, Csv };

// The value of the query's "format" key: html when absent or empty; null for a value other
// than html, json or csv (case-insensitive).
std::optional<TableFormat> requestedFormat(const std::string& query);

// The report's request and tables after process(), in `format` (Json or Csv). `generated`:
// the time of the answer, "YYYY-MM-DDTHH:NN:SS" local time.
std::string exportTables(BaseReport& report, TableFormat format, const std::string& generated);

// A JSON string literal for `text`: bytes that are not UTF-8 replaced (replaceNonUtf8), quotes,
// backslashes and control characters escaped, the rest as it is.
std::string jsonString(const std::string& text);

// Runs the query with `runner`; for format=json or csv, a page outcome gets the tables as its
// data. A format the runner does not know is refused before the report runs.
RunOutcome runWithFormat(ReportRunner& runner, const std::string& query);

}  // namespace tabulon
