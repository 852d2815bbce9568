// Reading a file on a second thread, a few pieces ahead of the thread that works on them, so
// that reading the next piece overlaps with work on this one. The pieces go round a small ring
// of buffers that stays in the processor's cache.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace signedfile {

class ReadAhead {
  public:
    struct Piece {
        char* data = nullptr;
        std::size_t size = 0;  // 0 when the file ends here
        int error = 0;         // with size 0: the error number of the read that failed
    };

    // Reads `fd` (which stays the caller's) from its current offset in pieces of up to
    // `pieceSize` bytes, each with `headroom` bytes before it that the caller may write, and
    // with `buffers` (2 or more) pieces in the ring. Throws std::bad_alloc, or
    // std::system_error when no thread can be started; nothing is read then.
    ReadAhead(int fd, std::size_t pieceSize, std::size_t headroom, std::size_t buffers = 4);
    // Stops the reader, also before the end of the file, and waits for it.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next piece, waiting for it if need be; the piece returned before goes back to the
    // reader. After the last piece (size 0) it returns that piece again.
    Piece next();

  private:
    void read();

    const int fd_;
    const std::size_t pieceSize_;
    std::unique_ptr<char[]> memory_;
    std::vector<Piece> ring_;
    std::mutex mutex_;
    std::condition_variable filled_;  // the reader published a piece
    std::condition_variable freed_;   // the caller handed one back, or asked the reader to stop
    std::size_t published_ = 0;       // pieces the reader has finished
    std::size_t handedBack_ = 0;      // pieces the caller has finished
    bool stopping_ = false;
    bool holding_ = false;  // the caller works on piece handedBack_ (the caller's alone)
    std::thread reader_;    // last: it starts once everything above is in place
};

}  // namespace signedfile
