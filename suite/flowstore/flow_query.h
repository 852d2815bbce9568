// What a report asks of the flow store: the request's filter values as they
// came in, the dimension to aggregate by, and the aggregated rows.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace flowstore {

// Filter values exactly as the request carries them; an empty value does not
// filter. Periods are stamps "YYYYMMDDHHNNSS"; a flow belongs to the period
// when periodFrom <= its start < periodTo, and "22220101000000" is an open end.
struct FlowQuery {
    std::string periodFrom{}, periodTo{}, adapter{};
    std::string sourceAddressMask{}, sourceHostMask{};
    std::string destAddressMask{}, destHostMask{};
    std::string protocol{}, service{};

    bool operator==(const FlowQuery&) const = default;
};

enum class FlowDimension { SourceHost, DestinationHost, Protocol, Service };

// key: host name (or the dotted address when the flow has no name), protocol
// name ("icmp", "tcp", "udp", else the number), service name (or the port).
// addresses: for hosts, the distinct addresses of the row's flows in text order (the key's
// own for a host without a name); empty for protocols and services.
struct AggregateRow {
    std::string key;
    std::int64_t flows = 0;
    std::int64_t packets = 0;
    std::int64_t bytes = 0;
    std::vector<std::string> addresses{};

    bool operator==(const AggregateRow&) const = default;
};

// A filter value that cannot mean anything (a malformed stamp or address mask,
// an unknown protocol, a period that ends before it starts). what() names the request key
// and quotes the value: "KEY: WHAT".
class FlowQueryError : public std::runtime_error {
  public:
    FlowQueryError(std::string key, std::string what)
        : std::runtime_error(key + ": " + what), key_(std::move(key)), what_(std::move(what)) {}

    // The request key ("protocol") and what is wrong with its value, without the key.
    const std::string& key() const { return key_; }
    const std::string& problem() const { return what_; }

  private:
    std::string key_, what_;
};

// The store itself failed (missing file, not a flow store, I/O error).
class FlowStoreError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A total of the selected flows lies beyond the 64-bit range of a count. Totals are exact or
// the query fails: no wrapped or clipped number is shown.
class FlowTotalsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace flowstore
