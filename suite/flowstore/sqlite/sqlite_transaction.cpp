#include "suite/flowstore/sqlite/sqlite_transaction.h"

#include <sqlite3.h>

namespace flowstore {

SqliteTransaction::SqliteTransaction(SqliteDatabase& db, Kind kind) : db_(db) {
    db_.execute(kind == Kind::Write ? "BEGIN IMMEDIATE" : "BEGIN");
    open_ = true;
}

SqliteTransaction::~SqliteTransaction() {
    // SQLite rolls back by itself after some errors; then there is nothing left to undo, and
    // the failed ROLLBACK says nothing worth raising from a destructor.
    if (open_ && !sqlite3_get_autocommit(db_.handle()))
        sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteTransaction::commit() {
    db_.execute("COMMIT");
    open_ = false;
}

}  // namespace flowstore
