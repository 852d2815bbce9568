/*
 * Owns a SQLite connection and wraps its prepared statements. Each failure becomes a
 * FlowStoreError that names the file's path and gives SQLite's message; statements report theirs
 * through the database's fail, which always throws.
 */
#include "suite/flowstore/sqlite/sqlite_database.h"

#include <sqlite3.h>

#include "suite/flowstore/flow_query.h"

namespace flowstore {

SqliteDatabase::SqliteDatabase(const std::string& path, bool readOnly) : path_(path) {
    const int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    // NOMUTEX skips SQLite's connection mutex, so each connection must be used by one thread at a
    // time.
    if (sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        // A failed open may still leave a handle that holds the error and must be closed; no
        // handle at all means SQLite could not allocate one.
        const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw FlowStoreError(path + ": cannot open flow store: " + message);
    }
    // A report run while an import commits waits instead of failing at once.
    sqlite3_busy_timeout(db_, 5000);
    // A throwing constructor runs no destructor, so the handle is closed here before rethrowing.
    try {
        // Reports read blocks of totals and a few flows, each page once: a page cache of 256 KiB
        // does (every page a report touches first costs it a fault), and reads without mapping
        // keep a report's memory flat however large the file. Writers append flows and blocks
        // and keep the dictionaries' indexes in memory: 16 MiB holds those of a few hundred
        // thousand hosts.
        execute("PRAGMA mmap_size = 0");
        // Negative sizes are in KiB: -256 is 256 KiB and -16384 is 16 MiB.
        execute(readOnly ? "PRAGMA cache_size = -256" : "PRAGMA cache_size = -16384");
    } catch (...) {
        sqlite3_close(db_);
        throw;
    }
}

SqliteDatabase::~SqliteDatabase() {
    sqlite3_close(db_);
}

void SqliteDatabase::execute(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        // SQLite allocates the exec error text, so it is copied before sqlite3_free releases it.
        const std::string message = error ? error : sqlite3_errmsg(db_);
        sqlite3_free(error);
        throw FlowStoreError(path_ + ": " + message);
    }
}

int SqliteDatabase::changes() const {
    return sqlite3_changes(db_);
}

std::int64_t SqliteDatabase::lastInsertId() const {
    return sqlite3_last_insert_rowid(db_);
}

void SqliteDatabase::keepWriteAheadLog() {
    int keep = 1;
    // PERSIST_WAL keeps the write-ahead log file on disk after the last connection closes.
    const int rc = sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
    if (rc != SQLITE_OK && rc != SQLITE_NOTFOUND)  // an in-memory store has no files
        fail("cannot keep the write-ahead log");
}

void SqliteDatabase::fail(std::string_view what) const {
    throw FlowStoreError(path_ + ": " + std::string(what) + ": " + sqlite3_errmsg(db_));
}

SqliteStatement::SqliteStatement(SqliteDatabase& db, const std::string& sql) : db_(db) {
    if (sqlite3_prepare_v2(db.handle(), sql.c_str(), static_cast<int>(sql.size()), &stmt_,
                           nullptr) != SQLITE_OK)
        db.fail("cannot prepare query");
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(stmt_);
}

void SqliteStatement::bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK)
        db_.fail("cannot bind value");
}

void SqliteStatement::bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the text before returning, so the view may end right
    // after the call.
    if (sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK)
        db_.fail("cannot bind value");
}

void SqliteStatement::bind(int index, const BoundValue& value) {
    if (const auto* number = std::get_if<std::int64_t>(&value))
        bind(index, *number);
    else
        bind(index, std::string_view(std::get<std::string>(value)));
}

void SqliteStatement::bindBlob(int index, const void* data, std::size_t size) {
    if (sqlite3_bind_blob(stmt_, index, data, static_cast<int>(size), SQLITE_TRANSIENT) !=
        SQLITE_OK)
        db_.fail("cannot bind value");
}

// SQLITE_STATIC binds without copying, so the data must stay valid until the parameter is rebound
// or the statement is finalized.
void SqliteStatement::bindBlobInPlace(int index, const void* data, std::size_t size) {
    if (sqlite3_bind_blob(stmt_, index, data, static_cast<int>(size), SQLITE_STATIC) != SQLITE_OK)
        db_.fail("cannot bind value");
}

void SqliteStatement::bindNull(int index) {
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK)
        db_.fail("cannot bind value");
}

void SqliteStatement::bindAll(const std::vector<BoundValue>& values) {
    // Parameters count from 1, so values[0] fills the first `?`.
    for (std::size_t i = 0; i < values.size(); ++i)
        bind(static_cast<int>(i) + 1, values[i]);
}

bool SqliteStatement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // fail always throws, so no value is returned past an error; a busy database that outlasts the
    // timeout also ends here.
    db_.fail("query failed");
}

void SqliteStatement::reset() {
    // Rewinds the statement for another run without clearing its bindings.
    sqlite3_reset(stmt_);
}

std::int64_t SqliteStatement::integer(int column) const {
    // A NULL column reads as 0; isInteger tells the two apart.
    return sqlite3_column_int64(stmt_, column);
}

bool SqliteStatement::isInteger(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_INTEGER;
}

std::string_view SqliteStatement::textView(int column) const {
    // The text is fetched before its length, so the byte count is that of the text form. The view
    // lasts until the next step, reset or finalize, and NULL gives an empty view.
    const auto* data = sqlite3_column_text(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    return data ? std::string_view(reinterpret_cast<const char*>(data),
                                   static_cast<std::size_t>(size))
                : std::string_view();
}

std::string_view SqliteStatement::blob(int column) const {
    // An empty blob may come back as a null pointer, which reads here as an empty view.
    const void* data = sqlite3_column_blob(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    return data ? std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size))
                : std::string_view();
}

std::string SqliteStatement::text(int column) const {
    // A copy, for values kept past the next step.
    const auto* data = sqlite3_column_text(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    return data ? std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size))
                : std::string();
}

}  // namespace flowstore
