// Names for addresses, read from a file in the hosts(5) format ("address
// name [aliases...]", '#' starts a comment), IPv4 and IPv6. The importers
// and collectors use it to name hosts their data leaves unnamed.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <unordered_map>

#include "suite/flow/flow_record.h"

namespace flowstore {

class HostNames {
  public:
    HostNames() = default;
    // The first name of an address wins, as in the resolver.
    void load(std::istream& in);
    void add(std::uint32_t address, const std::string& name);
    void add(const Ipv6Address& address, const std::string& name);
    bool empty() const { return names_.empty() && names6_.empty(); }

    // Fills the record's empty host names from the table.
    void nameHosts(FlowRecord& record) const;

  private:
    std::unordered_map<std::uint32_t, std::string> names_;
    std::map<Ipv6Address, std::string> names6_;
};

}  // namespace flowstore
