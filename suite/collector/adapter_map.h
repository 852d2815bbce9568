// Which adapter a collected flow belongs to: configured names for an
// exporter's interfaces ("192.0.2.1/3=wan0", or "192.0.2.1=lan0" for every
// interface of it); unnamed ones read "EXPORTER/IFINDEX" ("192.0.2.1/3").
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace flowcollect {

class AdapterMap {
  public:
    // False when the text is not EXPORTER[/IFINDEX]=NAME.
    bool add(const std::string& spec);
    std::string name(const std::string& exporter, std::uint32_t interfaceIndex) const;

  private:
    std::map<std::pair<std::string, std::optional<std::uint32_t>>, std::string> names_;
};

}  // namespace flowcollect
