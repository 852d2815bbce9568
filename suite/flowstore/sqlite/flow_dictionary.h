// The names a flow refers to, each kept once: adapters, hosts (address and name) and services
// (port and name). Flows store the small ids instead, which keeps their rows narrow and lets
// a report sum into arrays indexed by id. Ids never change once committed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <absl/container/flat_hash_map.h>

#include "suite/flow/flow_record.h"
#include "suite/flowstore/sqlite/dictionary_keys.h"
#include "suite/flowstore/sqlite/sqlite_database.h"

namespace flowstore {

// Stands in the hosts table's addr column for IPv6 hosts, which no IPv4 mask matches.
inline constexpr std::int64_t kNotIpv4 = -1;

// The writer's side: finds or adds the id of each name, remembering what it has seen.
class FlowDictionary {
  public:
    explicit FlowDictionary(SqliteDatabase& db) : db_(db) {}

    std::int64_t adapterId(std::string_view name);
    std::int64_t sourceId(const FlowRecord& r);
    std::int64_t destinationId(const FlowRecord& r);
    std::int64_t serviceId(int port, std::string_view name);
    // sourceId or destinationId of an unnamed IPv4 host, most hosts of an Internet link.
    std::int64_t unnamedIpv4Id(std::uint32_t address);
    // Starts loading where unnamedIpv4Id will look for `address`.
    void prefetchUnnamedIpv4(std::uint32_t address) const { unnamedIpv4_.prefetch(address); }

    // Writes the key texts of the names added since the last call (dictionary_keys.h); call
    // before the transaction commits.
    void writeKeys();

    // After a rollback: ids handed out since the last commit may be gone.
    void forget();

  private:
    // One table's ids as far as seen, and its statements, prepared at the first miss and kept:
    // a capture of Internet traffic brings a new host every few flows.
    struct Table {
        Table(const char* insert, const char* select) : insertSql(insert), selectSql(select) {}
        const char* insertSql;
        const char* selectSql;
        std::optional<SqliteStatement> insert, select;
        absl::flat_hash_map<std::string, std::int64_t> ids;
    };

    std::int64_t hostId(std::int64_t address, const Ipv6Address* address6, std::string_view name);
    // The id of the name in key_, from the table's ids or else from the store.
    template <typename Bind, typename Added>
    std::int64_t idOf(Table& table, Bind bind, Added added);
    // The id of a name not seen before: added, or read if another writer added it.
    template <typename Bind, typename Added>
    std::int64_t addedId(Table& table, Bind bind, Added added);
    void keysAdded();

    SqliteDatabase& db_;
    std::string key_;  // reused, so that a lookup of a known name allocates nothing
    Table adapters_{"INSERT INTO adapters (name) VALUES (?) ON CONFLICT DO NOTHING",
                    "SELECT id FROM adapters WHERE name = ?"};
    Table hosts_{"INSERT INTO hosts (addr, addr6, name) VALUES (?, ?, ?) ON CONFLICT DO NOTHING",
                 "SELECT id FROM hosts WHERE addr = ? AND addr6 = ? AND name = ?"};
    Table services_{"INSERT INTO services (port, name) VALUES (?, ?) ON CONFLICT DO NOTHING",
                    "SELECT id FROM services WHERE port = ? AND name = ?"};
    // The unnamed IPv4 hosts' ids by address, in place of the hosts' ids by key text: most
    // hosts of an Internet link, found without building a key.
    absl::flat_hash_map<std::uint32_t, std::int64_t> unnamedIpv4_;
    std::string lastAdapter_;  // the adapter asked for last, and its id (0: none)
    std::int64_t lastAdapterId_ = 0;
    DictionaryKeysWriter hostKeys_{db_, kHostKeys}, serviceKeys_{db_, kServiceKeys};
    std::size_t keysPending_ = 0;
};

}  // namespace flowstore
