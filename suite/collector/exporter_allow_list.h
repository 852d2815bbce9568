// The exporters whose datagrams the collector takes: addresses and networks given as
// "ADDR[/PREFIX]" (IPv4 or IPv6). An empty list takes every sender.
#pragma once

#include <string>
#include <vector>

#include "suite/flow/flow_record.h"

namespace flowcollect {

class ExporterAllowList {
  public:
    // False when the text is not ADDR[/PREFIX].
    bool add(const std::string& spec);
    bool empty() const { return networks_.empty(); }

    // `address` as 16 bytes, IPv4 addresses mapped (::ffff:a.b.c.d).
    bool allows(const flowstore::Ipv6Address& address) const;

  private:
    struct Network {
        flowstore::Ipv6Address address{};
        int prefix = 128;
    };
    std::vector<Network> networks_;
};

}  // namespace flowcollect
