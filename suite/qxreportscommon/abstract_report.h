// What a report runner sees of a report: its identity and the operations that run one request.
// See BaseReport for how a request is driven.
#pragma once

#include <string>
#include <vector>

#include "suite/qxreportscommon/request_problem.h"

class AbstractReport {
  public:
    virtual ~AbstractReport() = default;

    // Initialises the report from its service arguments; 0 on success.
    virtual int init(int argc, char** argv) = 0;
    // Take the request's filter values from "name=value" arguments, from the environment, or
    // from a query string; 0 when every required filter has a value.
    virtual int set_filter_argv(int argc, char** argv) = 0;
    virtual int set_filter_env() = 0;
    virtual int set_filter_cgi(const std::string& query) = 0;
    // The first names of the required filters that the last request left without a value.
    virtual std::vector<std::string> missing_filters() const = 0;
    // What is wrong with the last request's values as the report checks them before it runs:
    // required filters without a value, values the report itself reads and cannot use.
    virtual qxreports::RequestProblems request_problems() const = 0;
    // The page that shows a refused request again with its problems beside the values (empty
    // when the report has none): the problems of request_problems(), or a value that a data
    // service refused while the request ran (qxreports::RequestValueError).
    virtual std::string refusal_page(const qxreports::RequestProblems& problems) = 0;
    // Runs the request whose filters were set; 0 when the page was written.
    virtual int process() = 0;

    // The file the page is written to (a path built with backslashes).
    virtual std::string output_file() const = 0;
    // The report's display name.
    virtual std::string fullName() const = 0;
    // The report's symbolic name, which is also its request's report_name.
    virtual std::string report_name() const = 0;
    // Whether the report produces a page (always true for the reports of this framework).
    virtual bool has_output() const = 0;
};
