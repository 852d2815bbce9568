// Reads the blobs of one column by row id, whole into one buffer reused from blob to blob, or
// piece by piece: a large blob read as a column value costs an allocation, and the first touch
// of its pages, each time, and a day's block of an Internet link's totals is megabytes long.
#pragma once

#include <cstddef>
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

    // Opens the blob of row `id` for reading in pieces; its size in bytes.
    std::size_t open(std::int64_t id);
    // Copies `size` bytes of the open blob from `offset` to `to`.
    void read(std::size_t offset, std::size_t size, char* to);

  private:
    SqliteDatabase& db_;
    std::string table_, column_;
    sqlite3_blob* blob_ = nullptr;
    std::int64_t id_ = 0;
    std::string buffer_;
};

}  // namespace flowstore
