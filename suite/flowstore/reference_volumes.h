// For the store tests: a report's answer worked out flow by flow, which every store must give
// however it reads a period (totals of days and hours, single flows at the edges), and three
// days of generated traffic to ask it of.
#pragma once

#include <string>
#include <vector>

#include "suite/flow/ipv4_address.h"
#include "suite/flow/protocol_names.h"
#include "suite/flow/stamp.h"
#include "suite/flowstore/flow_store.h"
#include "suite/flowstore/keyed_totals.h"
#include "suite/trafficgen/traffic_generator.h"

namespace flowstore {

// The filters the reference knows: a period ("" for an open side), an adapter, a protocol's
// name, a port and a whole source address.
struct ReferenceQuery {
    const char* from;
    const char* to;
    std::string adapter{}, protocol{}, port{}, source{};

    // Whether `r` passes the filters other than the period.
    bool selects(const FlowRecord& r) const {
        return (adapter.empty() || r.adapter == adapter) &&
               (protocol.empty() || protocolName(r.protocol) == protocol) &&
               (port.empty() || std::to_string(r.destinationPort) == port) &&
               (source.empty() || formatIpv4(r.sourceAddress) == source);
    }

    FlowQuery query() const {
        return {.periodFrom = from,
                .periodTo = to,
                .adapter = adapter,
                .sourceAddressMask = source,
                .protocol = protocol,
                .service = port};
    }
};

inline FlowVolumes referenceVolumes(const std::vector<FlowRecord>& flows, const ReferenceQuery& q) {
    std::array<KeyedTotals, 4> sums;
    for (const FlowRecord& r : flows) {
        if (*q.from && r.startTime < *parseStamp(q.from))
            continue;
        if (*q.to && r.startTime >= *parseStamp(q.to))
            continue;
        if (!q.selects(r))
            continue;
        const std::string keys[] = {
            r.sourceHost.empty() ? formatIpv4(r.sourceAddress) : r.sourceHost,
            r.destinationHost.empty() ? formatIpv4(r.destinationAddress) : r.destinationHost,
            protocolName(r.protocol),
            r.service.empty() ? std::to_string(r.destinationPort) : r.service};
        const std::string addresses[] = {formatIpv4(r.sourceAddress),
                                         formatIpv4(r.destinationAddress), "", ""};
        for (std::size_t d = 0; d < sums.size(); ++d)
            sums[d].add(keys[d], 1, r.packets, r.bytes, addresses[d]);
    }
    return {std::move(sums[0]).rows(), std::move(sums[1]).rows(), std::move(sums[2]).rows(),
            std::move(sums[3]).rows()};
}

// 20000 office flows from 2026-11-30 to 2026-12-02, in order of their start.
inline std::vector<FlowRecord> threeDaysOfFlows() {
    TrafficGenerator generator({.start = *parseStamp("20261130000000"),
                                .days = 3,
                                .records = 20000,
                                .workstations = 40,
                                .internetHosts = 200});
    std::vector<FlowRecord> flows;
    for (int i = 0; i < 20000; ++i)
        flows.push_back(generator.next());
    return flows;
}

// Periods of threeDaysOfFlows with every kind of edge (open sides, midnight, whole and cut
// hours and minutes), alone and with filters.
inline std::vector<ReferenceQuery> periodEdgeCases() {
    return {
        {"", ""},
        {"20261130000000", "22220101000000"},
        {"20261201000000", "20261202000000"},
        {"20261201090000", "20261201170000"},
        {"20261130093017", "20261202154501"},
        {"20261201101010", "20261201102020"},
        {"20261201235959", "20261202000001"},
        {"20261130000001", ""},
        {"", "20261202235959"},
        {"20261130093017", "20261202154501", "eth1"},
        {"20261201000000", "20261203000000", "", "udp"},
        {"20261130120000", "20261202120000", "eth0", "tcp", "443"},
        {"20261130120000", "20261202120000", "eth7"},
        {"", "", "", "", "", "10.1.0.5"},
        {"20261130093017", "20261202154501", "", "", "", "10.1.0.5"},
        {"20261130093017", "20261202154501", "eth0", "tcp", "", "10.1.0.5"},
    };
}

}  // namespace flowstore
