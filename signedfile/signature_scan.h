// The signed-file test as one pass over a text that arrives in pieces, so that a large file is
// tested through a small buffer that stays in the processor's cache instead of being mapped or
// read whole. Fed the whole text at once, it is the test on a text in memory.
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "signedfile/checksum.h"

namespace signedfile {

class SignatureScan {
  public:
    // Bytes at the end of a piece that the next piece has to see again: a marker starting there
    // could not be recognised yet.
    static constexpr std::size_t kHeldBack = 86;

    // Scans `window`, which continues the text where the previous call's window stopped being
    // consumed, and returns how many bytes from its front are consumed; the caller passes the
    // rest again at the front of the next window. `last` says that the text ends with the window.
    std::size_t take(std::string_view window, bool last);
    // True once the result no longer depends on the rest of the text.
    bool decided() const { return phase_ == Phase::twoBlocks; }
    // The result code of checkSignedText, with `crc` as it describes.
    int result(std::int32_t& crc) const;

  private:
    enum class Phase {
        searching,   // no marker yet: everything counts
        inBlock,     // after the first begin marker, before any end marker
        afterBlock,  // after the first end marker that follows the begin marker
        endFirst,    // an end marker came first: a begin marker after it makes two blocks
        twoBlocks,
    };

    void readStoredDigits(std::string_view window, std::size_t upTo);

    Phase phase_ = Phase::searching;
    std::size_t base_ = 0;        // offset in the text of the window's first byte
    Checksum all_;                // the whole text, for a text without a complete block
    Checksum withoutBlock_;       // the text without the block
    std::size_t afterBlock_ = 0;  // offset of the first byte after the end marker
    // The number written after the begin marker, read as its bytes go by.
    std::size_t digitsAt_ = 0;
    bool digitsDone_ = true;
    bool signRead_ = false;
    bool negative_ = false;
    std::uint32_t stored_ = 0;
};

// Runs the test over a text delivered by `read`, which fills up to `room` bytes at `to` and
// returns their count, 0 at the end, or -1 with errno set. `pieceSize` bounds the bytes asked
// for at once. Returns the result code, or the read's error number (-1 without one) when no
// byte could be read; a read error after some bytes ends the text there.
int checkSignedPieces(const std::function<ssize_t(char* to, std::size_t room)>& read,
                      std::size_t pieceSize, std::int32_t& crc);

}  // namespace signedfile
