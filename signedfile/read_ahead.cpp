#include "signedfile/read_ahead.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace signedfile {

ReadAhead::ReadAhead(int fd, std::size_t pieceSize, std::size_t headroom, std::size_t buffers)
    : fd_(fd), pieceSize_(pieceSize), ring_(buffers) {
    // Pieces start on cache lines: the system copies into them faster.
    constexpr std::size_t kLine = 64;
    const auto lines = [](std::size_t bytes) { return (bytes + kLine - 1) / kLine * kLine; };
    const std::size_t stride = lines(headroom) + lines(pieceSize);
    memory_.reset(new char[stride * buffers + kLine]);
    const auto address = reinterpret_cast<std::uintptr_t>(memory_.get());
    char* const first = memory_.get() + (lines(address) - address) + lines(headroom);
    for (std::size_t i = 0; i < buffers; ++i)
        ring_[i].data = first + i * stride;
    reader_ = std::thread([this] { read(); });
}

ReadAhead::~ReadAhead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    freed_.notify_one();
    reader_.join();
}

ReadAhead::Piece ReadAhead::next() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (holding_) {
        const Piece& held = ring_[handedBack_ % ring_.size()];
        if (held.size == 0)
            return held;  // the end: the reader has stopped
        ++handedBack_;
        freed_.notify_one();
    }
    // No polling before sleeping: with pieces queued in the ring, a late wake-up costs nothing,
    // and polling takes the processor from the other thread when the machine is busy.
    filled_.wait(lock, [this] { return published_ > handedBack_; });
    holding_ = true;
    return ring_[handedBack_ % ring_.size()];
}

void ReadAhead::read() {
    for (std::size_t n = 0;; ++n) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            freed_.wait(lock, [&] { return stopping_ || n - handedBack_ < ring_.size(); });
            if (stopping_)
                return;
        }
        // The piece is the reader's alone until it is published.
        Piece& piece = ring_[n % ring_.size()];
        ssize_t got;
        do {
            got = ::read(fd_, piece.data, pieceSize_);
        } while (got < 0 && errno == EINTR);
        piece.size = got > 0 ? static_cast<std::size_t>(got) : 0;
        piece.error = got < 0 ? errno : 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++published_;
        }
        filled_.notify_one();
        if (got <= 0)
            return;
    }
}

}  // namespace signedfile
