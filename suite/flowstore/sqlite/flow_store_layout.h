// The tables of a flow store file and the steps from earlier layouts to the current one
// (dictionaries with their keys in blocks, narrow flow rows with each minute's run of ids,
// minute, hour and day totals in blocks, hour volumes beside the hours): from the first (one wide
// table of flows with names in every row), the second (hour and day totals a row per key), the
// third (day volumes a row per key, an index on the flows' start), the fourth (no dictionary
// keys) and the fifth (no hour volumes). A view named flows
// keeps the first layout's columns for ad-hoc SQL.
#pragma once

#include <string>

#include "suite/flowstore/sqlite/sqlite_database.h"

namespace flowstore {

// Kept in the file's user_version.
inline constexpr int kCurrentLayout = 6;

enum class Layout { None, First, Second, Third, Fourth, Fifth, Current };

Layout layoutOf(SqliteDatabase& db);

// Creates the current layout in an empty file.
void createLayout(SqliteDatabase& db);

// Rewrite a store of an earlier layout in one transaction: all of it or, interrupted, none.
void migrateFirstLayout(SqliteDatabase& db);
void migrateSecondLayout(SqliteDatabase& db);
void migrateThirdLayout(SqliteDatabase& db);
void migrateFourthLayout(SqliteDatabase& db);
void migrateFifthLayout(SqliteDatabase& db);

// The message for a reader that meets a store of an earlier layout, which it cannot read.
std::string earlierLayoutRefusal(const std::string& path, Layout layout);

}  // namespace flowstore
