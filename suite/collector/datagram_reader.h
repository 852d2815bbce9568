// Bounds-checked reading of one received datagram, big-endian as every export protocol
// writes it. A read past the end refuses the datagram: it throws BadDatagram, whose text
// says why, for the log.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace flowcollect {

// Refusal of a datagram, with the reason that goes to the log.
struct BadDatagram : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The unsigned number in the first `length` bytes (at most 8 are read).
inline std::uint64_t readUnsigned(const std::uint8_t* p, std::size_t length) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < std::min<std::size_t>(length, 8); ++i)
        value = value << 8 | p[i];
    return value;
}

class DatagramReader {
  public:
    DatagramReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint64_t number(std::size_t at, std::size_t length) const {
        need(at, length);
        return readUnsigned(data_ + at, length);
    }
    void need(std::size_t at, std::size_t length) const {
        if (at > size_ || length > size_ - at)
            throw BadDatagram("reads past the end of the datagram at byte " + std::to_string(at));
    }
    const std::uint8_t* at(std::size_t offset) const { return data_ + offset; }
    std::size_t size() const { return size_; }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
};

}  // namespace flowcollect
