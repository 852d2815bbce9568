// The vocabulary of a traffic request: the nine filters that a traffic report declares and that
// the aggregate container services read back from the request. Each has its query key (the
// filter's first name), the environment variable that may carry it (second name), the parameter
// name under which the data services receive it (third name) and whether a request must give it.
#pragma once

#include <array>
#include <cstddef>

namespace qxreports {

struct TrafficFilter {
    const char* key;
    const char* environment;
    const char* parameter;
    bool required;
};

// In declaration order, which is also the order of kTrafficFilters.
enum class TrafficKey : std::size_t {
    PeriodFrom,
    PeriodTo,
    Adapter,
    SourceAddressMask,
    SourceHostMask,
    DestAddressMask,
    DestHostMask,
    Service,
    Protocol,
};

inline constexpr std::array<TrafficFilter, 9> kTrafficFilters = {{
    {"period_from", "PERIOD_FROM", "period_from", true},
    {"period_to", "PERIOD_TO", "period_to", true},
    {"adapter_name", "ADAPTER_NAME", "adapter_name", false},
    {"source_address_mask", "SOURCE_ADDRESS", "filter_source_address_mask", false},
    {"source_host_mask", "SOURCE_HOST", "filter_source_host_mask", false},
    {"dest_address_mask", "DEST_ADDRESS", "filter_dest_address_mask", false},
    {"dest_host_mask", "DEST_HOST", "filter_dest_host_mask", false},
    {"service", "SERVICE", "filter_service", false},
    {"protocol", "PROTOCOL", "filter_protocol", false},
}};

constexpr const TrafficFilter& trafficFilter(TrafficKey key) {
    return kTrafficFilters[static_cast<std::size_t>(key)];
}

}  // namespace qxreports
