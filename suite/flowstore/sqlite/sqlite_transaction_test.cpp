/*
 * Checks SqliteTransaction on each way out of a transaction: commit, leaving scope, an exception,
 * a ROLLBACK issued behind its back, and a read transaction that writes. Each case gets a fresh
 * in-memory database with one table, then the loop checks that no transaction is left open, counts
 * the rows, and begins and commits another transaction.
 */
#include "suite/flowstore/sqlite/sqlite_transaction.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <stdexcept>

#include "suite/flowstore/flow_query.h"

namespace flowstore {
namespace {

std::int64_t rowsOf(SqliteDatabase& db) {
    SqliteStatement count(db, "SELECT COUNT(*) FROM t");
    count.step();
    return count.integer(0);
}

// Every way out of a transaction: only a commit keeps its rows, and the connection is free for
// the next one afterwards.
TEST(SqliteTransaction, KeepsRowsOnlyWhenCommitted) {
    struct Case {
        const char* id;
        std::function<void(SqliteDatabase&)> work;
        std::int64_t rows;
    } cases[] = {
        {"committed",
         [](SqliteDatabase& db) {
             SqliteTransaction t(db);
             db.execute("INSERT INTO t VALUES (1)");
             t.commit();
         },
         1},
        {"dropped.without.commit",
         [](SqliteDatabase& db) {
             SqliteTransaction t(db);
             db.execute("INSERT INTO t VALUES (1)");
         },
         0},
        {"left.by.an.error",
         [](SqliteDatabase& db) {
             try {
                 SqliteTransaction t(db);
                 db.execute("INSERT INTO t VALUES (1)");
                 // The missing table makes execute throw, so commit is skipped and the destructor
                 // rolls back while unwinding.
                 db.execute("INSERT INTO missing VALUES (1)");
                 t.commit();
             } catch (const FlowStoreError&) {
             }
         },
         0},
        {"rolled.back.by.sqlite.already",
         [](SqliteDatabase& db) {
             SqliteTransaction t(db);
             db.execute("INSERT INTO t VALUES (1)");
             // The destructor then finds the connection in autocommit and issues no second
             // ROLLBACK.
             db.execute("ROLLBACK");
         },
         0},
        {"read.committed.after.a.write",
         [](SqliteDatabase& db) {
             // Plain BEGIN takes no write lock at the start; the INSERT takes it, and commit keeps
             // the row.
             SqliteTransaction t(db, SqliteTransaction::Kind::Read);
             db.execute("INSERT INTO t VALUES (1)");
             t.commit();
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        SqliteDatabase db(":memory:", false);
        db.execute("CREATE TABLE t (v INTEGER)");
        c.work(db);
        EXPECT_NE(sqlite3_get_autocommit(db.handle()), 0);
        EXPECT_EQ(rowsOf(db), c.rows);
        // SQLite refuses a BEGIN inside an open transaction, so this fails if any case left one
        // open.
        SqliteTransaction next(db);
        next.commit();
    }
}

}  // namespace
}  // namespace flowstore
