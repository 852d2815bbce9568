/*
 * Keeps one sqlite3_blob handle that moves from row to row: open reopens it on each new row, and
 * the read calls copy from it. Failures go through the database's fail, with the row id.
 */
#include "suite/flowstore/sqlite/sqlite_blob_reader.h"

#include <sqlite3.h>

namespace flowstore {

SqliteBlobReader::~SqliteBlobReader() {
    sqlite3_blob_close(blob_);
}

std::string_view SqliteBlobReader::read(std::int64_t id) {
    const std::size_t size = open(id);
    // The buffer only grows, so the returned view may cover only part of it.
    if (buffer_.size() < size)
        buffer_.resize(size);
    read(0, size, buffer_.data());
    return std::string_view(buffer_.data(), size);
}

std::size_t SqliteBlobReader::open(std::int64_t id) {
    // Reopening moves the open handle to another row of the same column; the first open is
    // read-only (flags 0).
    const int opened = blob_ ? sqlite3_blob_reopen(blob_, id)
                             : sqlite3_blob_open(db_.handle(), "main", table_.c_str(),
                                                 column_.c_str(), id, 0, &blob_);
    if (opened != SQLITE_OK)
        db_.fail("cannot read " + table_ + " " + std::to_string(id));
    id_ = id;
    return static_cast<std::size_t>(sqlite3_blob_bytes(blob_));
}

void SqliteBlobReader::read(std::size_t offset, std::size_t size, char* to) {
    if (sqlite3_blob_read(blob_, to, static_cast<int>(size), static_cast<int>(offset)) != SQLITE_OK)
        db_.fail("cannot read " + table_ + " " + std::to_string(id_));
}

}  // namespace flowstore
