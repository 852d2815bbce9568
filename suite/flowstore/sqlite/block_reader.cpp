#include "suite/flowstore/sqlite/block_reader.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace flowstore {

void BlockReader::open(std::int64_t id) {
    size_ = blobs_.open(id);
    read_ = at_ = end_ = 0;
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

bool BlockReader::next(BlockEntry& entry) {
    // A whole entry is in the buffer once it holds the longest one, or the blob's end.
    if (end_ - at_ < kMaxEntryBytes && read_ < size_)
        refill();
    if (at_ == end_)
        return false;
    BlockEntries entries(std::string_view(buffer_.data() + at_, end_ - at_));
    entries.next(entry);
    at_ = static_cast<std::size_t>(entries.position() - buffer_.data());
    return true;
}

}  // namespace flowstore
