// Naming a ClickHouse flow store: the URL "clickhouse://host:port/database", optionally
// "?cluster=NAME" for a Distributed table over a cluster of the server's configuration, and
// the account it is used with, which comes from the environment and never from the URL.
#pragma once

#include <string>
#include <string_view>

namespace flowstore {

struct ClickHouseUrl {
    std::string host;      // a name, a dotted address, or "[v6]"
    int port = 8123;       // the HTTP interface
    std::string database;  // a plain identifier
    std::string cluster;   // empty for a single server

    // The URL as logs and errors show it (it never holds credentials).
    std::string text() const;
};

// Whether a store name is a ClickHouse URL rather than a file path.
bool isClickHouseUrl(std::string_view name);

// Throws FlowStoreError for a malformed URL or one that carries a user or a password (the
// message then does not repeat the URL, which may hold the secret).
ClickHouseUrl parseClickHouseUrl(std::string_view name);

struct ClickHouseCredentials {
    std::string user;  // empty: the server's default user
    std::string password;
};

// The environment variable that names the user, and the one that names a file holding the
// password; the file must belong to this process's user and be unreadable for anyone else.
inline constexpr const char* kClickHouseUserVariable = "FLOWTALLY_CLICKHOUSE_USER";
inline constexpr const char* kClickHousePasswordFileVariable = "FLOWTALLY_CLICKHOUSE_PASSWORD_FILE";

// Throws FlowStoreError when the password file is unreadable or open to others.
ClickHouseCredentials clickHouseCredentials();

}  // namespace flowstore
