// A query's filters as tests on the ids of a stored row: the host and service masks are
// matched once against the dictionaries, so each row costs a few array reads.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "suite/flowstore/sqlite/sql_filter.h"
#include "suite/flowstore/sqlite/sqlite_database.h"

namespace flowstore {

class FlowSelection {
  public:
    FlowSelection(SqliteDatabase& db, const FlowFilter& filter);

    // True when some filter matches no stored name, so no flow can pass.
    bool matchesNothing() const { return nothing_; }

    // Each test alone, so that a reader can skip the rest of a row as soon as one fails.
    bool passesSource(std::int64_t id) const { return sources_.has(id); }
    bool passesDestination(std::int64_t id) const { return destinations_.has(id); }

    std::optional<std::int64_t> adapterId() const { return adapter_; }

    // Whether the query names hosts; when it does not, hosts need not be tested.
    bool narrowsHosts() const { return !sources_.all || !destinations_.all; }
    // The tests on all but the hosts.
    bool passes(std::int64_t adapter, std::int64_t protocol, std::int64_t service) const {
        return (!adapter_ || adapter == *adapter_) && (!protocol_ || protocol == *protocol_) &&
               services_.has(service);
    }

  private:
    struct IdSet {
        bool all = true;
        std::vector<bool> members;
        bool has(std::int64_t id) const {
            return all || (static_cast<std::uint64_t>(id) < members.size() &&
                           members[static_cast<std::size_t>(id)]);
        }
    };
    IdSet idsOf(SqliteDatabase& db, const char* table, const std::optional<SqlFilter>& where);

    bool nothing_ = false;
    std::optional<std::int64_t> adapter_, protocol_;
    IdSet sources_, destinations_, services_;
};

}  // namespace flowstore
