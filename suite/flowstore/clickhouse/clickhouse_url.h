// Naming a ClickHouse flow store: the URL "clickhouse://host:port/database", with options
// "?cluster=NAME" for a Distributed table over a cluster of the server's configuration, and
// "timeout=SECONDS" and "insert_timeout=SECONDS" for how long a request may take; and the
// account it is used with, which comes from the environment and never from the URL.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace flowstore {

// A report waits for its answer at most this long by default; an insert of a batch (and a bulk
// load's copy, per block of flows it carries) longer, since the server writes it to disk.
inline constexpr std::chrono::milliseconds kDefaultClickHouseTimeout{30'000};
inline constexpr std::chrono::milliseconds kDefaultClickHouseInsertTimeout{300'000};

struct ClickHouseUrl {
    std::string host;      // a name, a dotted address, or "[v6]"
    int port = 8123;       // the HTTP interface
    std::string database;  // a plain identifier
    std::string cluster;   // empty for a single server
    // How long a request may take in all, connecting included: reports' queries and other
    // statements, and inserts. A request that takes longer fails; none waits for ever.
    std::chrono::milliseconds timeout = kDefaultClickHouseTimeout;
    std::chrono::milliseconds insertTimeout = kDefaultClickHouseInsertTimeout;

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
