// How the SQLite store names a host of its dictionary in the answers: by its name, or by its
// address when it has none (RFC 5952 text for IPv6).
#pragma once

#include <string>

#include "suite/flowstore/sqlite/sqlite_database.h"

namespace flowstore {

// Of a row whose columns 1 to 3 are a host's addr, addr6 and name.
std::string hostAddress(const SqliteStatement& host);
std::string hostKey(const SqliteStatement& host);

}  // namespace flowstore
