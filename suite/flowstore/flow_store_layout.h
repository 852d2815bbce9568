// The tables of a flow store file and the step from the first layout (one wide table of flows
// with names in every row) to the current one (dictionaries, narrow flow rows, day totals). A view
// named flows keeps the first layout's columns for ad-hoc SQL.
#pragma once

#include <string>

#include "suite/flowstore/sqlite_database.h"

namespace flowstore {

// Kept in the file's user_version.
inline constexpr int kCurrentLayout = 2;

enum class Layout { None, First, Current };

Layout layoutOf(SqliteDatabase& db);

// Creates the current layout in an empty file.
void createLayout(SqliteDatabase& db);

// Rewrites a store of the first layout in one transaction: all of it or, interrupted, none.
void migrateFirstLayout(SqliteDatabase& db);

// The message for a reader that meets a store it cannot read as it is.
std::string firstLayoutRefusal(const std::string& path);

}  // namespace flowstore
