// A flow record written as text on one line, for the tests of the stores: a stamp, an adapter,
// source and destination as address and name, protocol, port, service and the counts.
#pragma once

#include <cstdint>

#include "suite/flow/flow_record.h"
#include "suite/flow/ipv4_address.h"
#include "suite/flow/stamp.h"

namespace flowstore {

inline FlowRecord flow(const char* stamp, const char* adapter, const char* src, const char* srcHost,
                       const char* dst, const char* dstHost, int protocol, int port,
                       const char* service, std::int64_t packets, std::int64_t bytes) {
    FlowRecord r;
    r.startTime = *parseStamp(stamp);
    r.endTime = r.startTime + 5;
    r.adapter = adapter;
    r.sourceAddress = *parseIpv4(src);
    r.sourceHost = srcHost;
    r.destinationAddress = *parseIpv4(dst);
    r.destinationHost = dstHost;
    r.protocol = protocol;
    r.destinationPort = port;
    r.service = service;
    r.packets = packets;
    r.bytes = bytes;
    return r;
}

}  // namespace flowstore
