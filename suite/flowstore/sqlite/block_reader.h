// Reads the entries of stored blocks of totals in pieces of a bounded buffer, so that a large
// block (a day of an Internet link) costs a report no more memory than the piece, and decodes
// them a batch at a time in a tight loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "suite/flowstore/sqlite/sqlite_blob_reader.h"
#include "suite/flowstore/sqlite/totals_block.h"

namespace flowstore {

class BlockReader {
  public:
    BlockReader(SqliteDatabase& db, const char* table) : blobs_(db, table, "entries") {}

    // Starts on the block of row `id`.
    void open(std::int64_t id);
    // The next entries of the open block, at most a piece's worth; empty at its end. Throws
    // FlowStoreError for a block that is damaged.
    const std::vector<BlockEntry>& next();

  private:
    static constexpr std::size_t kPiece = 1 << 16;

    void refill();

    SqliteBlobReader blobs_;
    std::string buffer_;
    std::size_t at_ = 0, end_ = 0;     // the unread part of the buffer
    std::size_t read_ = 0, size_ = 0;  // of the blob
    std::vector<BlockEntry> batch_;
};

}  // namespace flowstore
