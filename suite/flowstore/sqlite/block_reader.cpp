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

const std::vector<BlockEntry>& BlockReader::next() {
    batch_.clear();
    if (end_ - at_ < kMaxEntryBytes && read_ < size_)
        refill();
    const char* at = buffer_.data() + at_;
    const char* end = buffer_.data() + end_;
    // Entries that surely lie whole in the buffer decode without a check per byte; the last
    // few of the blob with one.
    BlockEntry e;
    while (end - at >= static_cast<std::ptrdiff_t>(kMaxEntryBytes)) {
        at = decodeEntry(at, e);
        batch_.push_back(e);
    }
    if (read_ == size_) {
        for (BlockEntries rest(std::string_view(at, static_cast<std::size_t>(end - at)));
             rest.next(e);)
            batch_.push_back(e);
        at = end;
    }
    at_ = static_cast<std::size_t>(at - buffer_.data());
    return batch_;
}

}  // namespace flowstore
