// One SQLite transaction, begun when constructed and rolled back when it goes out of scope
// without a commit, so that every path out of a failed write leaves the store as it was.
#pragma once

#include "suite/flowstore/sqlite/sqlite_database.h"

namespace flowstore {

class SqliteTransaction {
  public:
    // Write: takes the write lock at once (BEGIN IMMEDIATE), so that a writer waits for
    // another one at its start rather than failing half-way. Read: a snapshot that later
    // statements of the connection share (BEGIN).
    enum class Kind { Write, Read };

    explicit SqliteTransaction(SqliteDatabase& db, Kind kind = Kind::Write);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;

    // Throws FlowStoreError when SQLite refuses; the destructor then rolls back.
    void commit();

    bool open() const { return open_; }

  private:
    SqliteDatabase& db_;
    bool open_ = false;
};

}  // namespace flowstore
