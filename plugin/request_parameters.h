// The values read from an incoming request string: one text per recognised key,
// each empty until a pair of the request sets it.
#pragma once

#include <string>

struct RequestParameters {
    std::string report_name{};
    std::string period_from{};
    std::string period_to{};
    std::string adapter_name{};
    std::string adapters_list{};
    std::string protocol{};
    std::string service{};
    std::string source_host_mask{};
    std::string source_address_mask{};
    std::string dest_host_mask{};
    std::string dest_address_mask{};

    bool operator==(const RequestParameters&) const = default;
};
