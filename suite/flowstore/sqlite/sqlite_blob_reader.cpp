#include "suite/flowstore/sqlite/sqlite_blob_reader.h"

#include <sqlite3.h>

namespace flowstore {

SqliteBlobReader::~SqliteBlobReader() {
    sqlite3_blob_close(blob_);
}

std::string_view SqliteBlobReader::read(std::int64_t id) {
    const int opened = blob_ ? sqlite3_blob_reopen(blob_, id)
                             : sqlite3_blob_open(db_.handle(), "main", table_.c_str(),
                                                 column_.c_str(), id, 0, &blob_);
    if (opened != SQLITE_OK)
        db_.fail("cannot read " + table_ + " " + std::to_string(id));
    const int size = sqlite3_blob_bytes(blob_);
    if (buffer_.size() < static_cast<std::size_t>(size))
        buffer_.resize(static_cast<std::size_t>(size));
    if (sqlite3_blob_read(blob_, buffer_.data(), size, 0) != SQLITE_OK)
        db_.fail("cannot read " + table_ + " " + std::to_string(id));
    return std::string_view(buffer_.data(), static_cast<std::size_t>(size));
}

}  // namespace flowstore
