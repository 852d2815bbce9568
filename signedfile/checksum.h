// The checksum of a signed file: each significant character (codes 33 to 127) contributes
// P(c) XOR k, where k counts the significant characters before it. Blanks, line ends and
// bytes of 128 and more are skipped, so the sum survives line-end translation and re-indenting.
#pragma once

#include <cstdint>
#include <string_view>

namespace signedfile {

// A running checksum, so that a text split around a signature block sums as one piece.
class Checksum {
  public:
    void add(std::string_view text);
    // Adds `text` and returns the offset of the first `byte` in it (npos when none), in the
    // same pass over the text where the processor allows.
    std::size_t addFindingByte(std::string_view text, char byte);
    std::int32_t value() const { return static_cast<std::int32_t>(sum_); }

  private:
    std::uint32_t sum_ = 0;
    std::uint32_t count_ = 0;
};

std::int32_t checksum(std::string_view text);

// True for the characters that count: codes 33 to 127.
constexpr bool isSignificant(char c) {
    return static_cast<signed char>(c) > 32;
}

}  // namespace signedfile
