// What a report hands to the data services for one request: the report, its data-preparation
// and scope request names, and every filter value under the filter's parameter name (its third
// name). Services must treat the values as untrusted data (bind them, never paste them into
// queries or paths).
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace qxreports {

struct ReportRequest {
    std::string reportName;
    std::string prepareName;
    std::string scopeName;
    // Parameter name (the filter's third name) to value; filters without a value are absent.
    std::map<std::string, std::string> parameters;
    // Distinguishes the requests of one process: containers that share work between them use
    // it to tell a new request from the one they are serving.
    std::uint64_t serial = 0;

    // The value of a parameter, empty when the request did not give it.
    std::string parameter(const std::string& name) const {
        auto it = parameters.find(name);
        return it == parameters.end() ? std::string{} : it->second;
    }
};

}  // namespace qxreports
