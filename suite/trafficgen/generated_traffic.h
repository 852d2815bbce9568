// What every shape of generated traffic gives: flows in the order of their start, and the
// names it gave its hosts (for a hosts file, since a capture of the flows carries none).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "suite/flow/flow_record.h"

namespace flowstore {

struct NamedHost {
    std::uint32_t address;  // IPv4, host byte order
    std::string name;
};

class GeneratedTraffic {
  public:
    virtual ~GeneratedTraffic() = default;
    virtual FlowRecord next() = 0;
    virtual std::vector<NamedHost> namedHosts() const = 0;
};

inline std::uint32_t ipv4(int a, int b, int c, int d) {
    return static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(b) << 16 |
           static_cast<std::uint32_t>(c) << 8 | static_cast<std::uint32_t>(d);
}

inline std::string formatName(const char* pattern, int n) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, n);
    return text;
}

}  // namespace flowstore
