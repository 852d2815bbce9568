// Reads the entries of stored blocks of totals in pieces of a bounded buffer, so that a large
// block (a day of an Internet link) costs a report no more memory than the piece, and decodes
// them one by one into the caller's loop.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "suite/flowstore/sqlite/sqlite_blob_reader.h"
#include "suite/flowstore/sqlite/totals_block.h"

namespace flowstore {

class BlockReader {
  public:
    BlockReader(SqliteDatabase& db, const char* table) : blobs_(db, table, "entries") {}

    // Starts on the block of row `id`.
    void open(std::int64_t id);
    // Calls `use` with each of the next entries of the open block, at most a piece's worth,
    // decoded one by one as it takes them; false at the block's end. Throws FlowStoreError for a
    // block that is damaged.
    template <typename Use>
    bool nextEach(Use&& use);
    // Marks the protocols (below 256) of the next entries of the open block, at most a piece's
    // worth, in `seen`, without decoding the rest of each entry; false at its end. Throws as
    // nextEach() does.
    bool markProtocols(std::array<bool, 256>& seen);

  private:
    static constexpr std::size_t kPiece = 1 << 16;

    // The unread part of the buffer, refilled first when it may end inside an entry.
    std::string_view unread();
    void refill();

    SqliteBlobReader blobs_;
    std::string buffer_;
    std::size_t at_ = 0, end_ = 0;     // the unread part of the buffer
    std::size_t read_ = 0, size_ = 0;  // of the blob
};

template <typename Use>
bool BlockReader::nextEach(Use&& use) {
    const std::string_view piece = unread();
    if (piece.empty())
        return false;
    const char* at = piece.data();
    const char* end = at + piece.size();
    // Entries that surely lie whole in the buffer decode without a check per byte; the last
    // few of the blob with one.
    BlockEntry e;
    while (end - at >= static_cast<std::ptrdiff_t>(kMaxEntryBytes)) {
        at = decodeEntry(at, e);
        use(e);
    }
    if (read_ == size_) {
        for (BlockEntries rest(std::string_view(at, static_cast<std::size_t>(end - at)));
             rest.next(e);)
            use(e);
        at = end;
    }
    at_ = static_cast<std::size_t>(at - buffer_.data());
    return true;
}

}  // namespace flowstore
