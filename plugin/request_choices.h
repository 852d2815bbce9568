// The operator's choices in the parameters dialog: the nine values that make up a new
// request string (report_name is always the plug-in's own symbolic name, so it is not here).
#pragma once

#include <string>

struct RequestChoices {
    std::string period_from{};  // stamp text "YYYYMMDDHHNNSS"
    std::string period_to{};    // stamp text; "22220101000000" for an open end
    std::string adapter_name{};
    std::string protocol{};  // "", "icmp", "tcp" or "udp"
    std::string service{};
    std::string source_host_mask{};
    std::string source_address_mask{};
    std::string dest_host_mask{};
    std::string dest_address_mask{};

    bool operator==(const RequestChoices&) const = default;
};
