// Reads the blobs of one column by row id into one buffer, reused from blob to blob: a large
// blob read as a column value costs an allocation, and the first touch of its pages, each time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "suite/flowstore/sqlite/sqlite_database.h"

struct sqlite3_blob;

namespace flowstore {

class SqliteBlobReader {
  public:
    SqliteBlobReader(SqliteDatabase& db, std::string table, std::string column)
        : db_(db), table_(std::move(table)), column_(std::move(column)) {}
    ~SqliteBlobReader();
    SqliteBlobReader(const SqliteBlobReader&) = delete;
    SqliteBlobReader& operator=(const SqliteBlobReader&) = delete;

    // The blob of row `id`; valid until the next read.
    std::string_view read(std::int64_t id);

  private:
    SqliteDatabase& db_;
    std::string table_, column_;
    sqlite3_blob* blob_ = nullptr;
    std::string buffer_;
};

}  // namespace flowstore
