// The parts of a page to work in that change the request: the filter form, which submits to
// the runner's own URL with GET (so the URL stays the request), the list of filters in force
// with a link that removes each, and the drill-down link of a table row. Every link is the
// same report's query with one value changed.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "suite/qxreportscommon/request_link.h"
#include "suite/qxreportscommon/request_problem.h"
#include "suite/qxreportscommon/traffic_details.h"

namespace qxreport {

// The request key of the rows per table, beside the filters.
inline constexpr const char* kTopCountKey = "topcount";

// The request as the page shows it.
struct PageRequest {
    std::string reportName;
    // The filters' first names and values, in declaration order.
    std::vector<std::pair<std::string, std::string>> filters;
    // The request's rows per table; empty for the configured count.
    std::string topCount;
    std::uint32_t configuredTopCount = 10;
    // The choices the store offers; empty lists give free text fields.
    qxreports::TrafficChoices choices;
    // What is wrong with the request, shown beside the fields (a refused request).
    qxreports::RequestProblems problems;
    // The current time, a stamp, for the quick choices of the period.
    std::string now;

    // The request's query: report_name, the filters, then the rows per table when given.
    qxreports::QueryPairs pairs() const;
    std::string value(const std::string& key) const;
};

std::string filterForm(const PageRequest& request);

// A list of the optional filters in force, each a link to the request without it, and one to
// the request without any; empty when none is in force.
std::string filtersInForce(const PageRequest& request);

// The drill-down link of a row of a table keyed by `dimension` ("source", "destination",
// "protocol" or "service"): the request with the filter of the row's key set. A host is taken
// by its name, or by its address when `addresses` names only the key itself (IPv4 only: an IPv6
// address has no mask). Empty when no filter can select the row, or the filter is in force.
std::string drillDownLink(const PageRequest& request, const std::string& dimension,
                          const std::string& key, const std::string& addresses);

// The problem of a rows-per-table value; empty when it is one (empty, or 1 to 100000).
std::string topCountProblem(const std::string& value);

}  // namespace qxreport
