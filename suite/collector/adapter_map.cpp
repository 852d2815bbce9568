/*
 * Parses EXPORTER[/IFINDEX]=NAME specs into one map keyed by exporter text and an optional
 * interface index, then answers lookups in order: the exact interface entry first, then the
 * exporter-wide entry, else a built name.
 */
#include "suite/collector/adapter_map.h"

#include <cstdlib>

namespace flowcollect {

bool AdapterMap::add(const std::string& spec) {
    const auto equals = spec.find('=');
    // Both sides of the first '=' must be non-empty, so "=x" and "x=" are refused.
    if (equals == std::string::npos || equals == 0 || equals + 1 == spec.size())
        return false;
    const std::string source = spec.substr(0, equals);
    const std::string name = spec.substr(equals + 1);
    // The last '/' splits off the index; with no '/', the entry covers every interface of that
    // exporter, and a repeated key replaces the earlier name.
    const auto slash = source.rfind('/');
    if (slash == std::string::npos) {
        names_[{source, std::nullopt}] = name;
        return true;
    }
    const std::string index = source.substr(slash + 1);
    char* end = nullptr;
    const unsigned long value = std::strtoul(index.c_str(), &end, 10);
    if (slash == 0 || index.empty() || *end != '\0' || value > 0xffffffffu)
        return false;
    names_[{source.substr(0, slash), static_cast<std::uint32_t>(value)}] = name;
    return true;
}

std::string AdapterMap::name(const std::string& exporter, std::uint32_t interfaceIndex) const {
    if (const auto it = names_.find({exporter, interfaceIndex}); it != names_.end())
        return it->second;
    if (const auto it = names_.find({exporter, std::nullopt}); it != names_.end())
        return it->second;
    return exporter + "/" + std::to_string(interfaceIndex);
}

}  // namespace flowcollect
