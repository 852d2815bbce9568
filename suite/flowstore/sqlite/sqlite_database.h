// A thin RAII layer over the SQLite C API: one connection and its prepared
// statements, with every failure turned into a FlowStoreError that carries
// SQLite's own message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "suite/flowstore/sqlite/sql_filter.h"

struct sqlite3;
struct sqlite3_stmt;

namespace flowstore {

class SqliteDatabase {
  public:
    SqliteDatabase(const std::string& path, bool readOnly);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    void execute(const std::string& sql);
    // Rows that the last INSERT, UPDATE or DELETE changed, and the row id of the last insert.
    int changes() const;
    std::int64_t lastInsertId() const;
    // Keeps the write-ahead log and its index file when the connection closes.
    void keepWriteAheadLog();
    sqlite3* handle() const { return db_; }
    [[noreturn]] void fail(std::string_view what) const;

  private:
    sqlite3* db_ = nullptr;
    std::string path_;
};

class SqliteStatement {
  public:
    SqliteStatement(SqliteDatabase& db, const std::string& sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Binds to the 1-based placeholder index.
    void bind(int index, std::int64_t value);
    void bind(int index, std::string_view value);
    void bind(int index, const BoundValue& value);
    void bindBlob(int index, const void* data, std::size_t size);
    // Binds without a copy: `data` must stay as it is until the statement is reset.
    void bindBlobInPlace(int index, const void* data, std::size_t size);
    void bindNull(int index);
    void bindAll(const std::vector<BoundValue>& values);

    // Runs one step: true while a row is available.
    bool step();
    void reset();

    std::int64_t integer(int column) const;
    // False for NULL, real numbers, text and blobs.
    bool isInteger(int column) const;
    std::string text(int column) const;
    // Empty for NULL; valid until the next step or reset.
    std::string_view blob(int column) const;
    // Valid until the next step or reset.
    std::string_view textView(int column) const;

  private:
    SqliteDatabase& db_;
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace flowstore
