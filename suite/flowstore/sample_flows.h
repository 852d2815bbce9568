// Six flows over three days and two adapters whose totals per filter the store tests work out
// by hand: named and unnamed hosts, names that differ in case, a name with LIKE's `_`, a
// service without a name, and flows on the first and last second of a day.
#pragma once

#include <vector>

#include "suite/flow/flow_literal.h"

namespace flowstore {

inline std::vector<FlowRecord> sampleFlows() {
    return {
        flow("20260101100000", "eth0", "10.0.0.1", "ws1.lan", "192.168.1.10", "files.lan", 6, 445,
             "microsoft-ds", 10, 1000),
        flow("20260101110000", "eth0", "10.0.0.2", "WS2.lan", "93.184.216.34", "www.example.com", 6,
             443, "https", 20, 5000),
        flow("20260101120000", "eth1", "10.0.1.1", "", "8.8.8.8", "dns.google", 17, 53, "domain", 2,
             150),
        flow("20260102000000", "eth0", "10.0.0.1", "ws1.lan", "8.8.8.8", "dns.google", 17, 53,
             "domain", 4, 300),
        flow("20260102093000", "eth1", "172.16.5.9", "printer_1", "10.0.0.1", "ws1.lan", 1, 0, "",
             3, 252),
        flow("20260103235959", "eth0", "10.0.0.2", "WS2.lan", "93.184.216.34", "www.example.com", 6,
             8443, "", 7, 700),
    };
}

}  // namespace flowstore
