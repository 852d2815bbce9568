/*
 * Streams a stored blob of entries through a buffer that holds one piece plus one maximal entry,
 * so an entry cut off at a piece's end is completed by the next piece.
 */
#include "suite/flowstore/sqlite/block_reader.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace flowstore {

void BlockReader::open(std::int64_t id) {
    size_ = blobs_.open(id);
    read_ = at_ = end_ = 0;
    // Leaves room for a whole piece behind the kept tail, which refill keeps only when it is
    // shorter than kMaxEntryBytes.
    if (buffer_.size() < kPiece + kMaxEntryBytes)
        buffer_.resize(kPiece + kMaxEntryBytes);
}

// Keeps the unread tail (part of an entry) and appends the next piece of the blob behind it.
void BlockReader::refill() {
    std::memmove(buffer_.data(), buffer_.data() + at_, end_ - at_);
    end_ -= at_;
    at_ = 0;
    const std::size_t piece = std::min(kPiece, size_ - read_);
    blobs_.read(read_, piece, buffer_.data() + end_);
    read_ += piece;
    end_ += piece;
}

std::string_view BlockReader::unread() {
    // Refills only while the unread bytes may not hold a whole entry and the blob has more to
    // read.
    if (end_ - at_ < kMaxEntryBytes && read_ < size_)
        refill();
    return std::string_view(buffer_.data() + at_, end_ - at_);
}

bool BlockReader::markProtocols(std::array<bool, 256>& seen) {
    const std::string_view piece = unread();
    if (piece.empty())
        return false;
    const char* end = piece.data() + piece.size();
    const char* at = flowstore::markProtocols(piece.data(), end, seen);
    // At the blob's end, the remaining entries decode through BlockEntries with bounds checks, and
    // the whole piece is then consumed.
    if (read_ == size_) {
        BlockEntry e;
        for (BlockEntries rest(std::string_view(at, static_cast<std::size_t>(end - at)));
             rest.next(e);)
            if (e.protocol >= 0 && e.protocol < static_cast<std::int64_t>(seen.size()))
                seen[static_cast<std::size_t>(e.protocol)] = true;
        at = end;
    }
    at_ = static_cast<std::size_t>(at - buffer_.data());
    return true;
}

}  // namespace flowstore
