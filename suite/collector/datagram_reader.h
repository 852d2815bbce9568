// Bounds-checked reading of one received datagram, big-endian as every export protocol
// writes it. A read past the end refuses the datagram: it throws BadDatagram, whose text
// says why, for the log.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace flowcollect {

// Refusal of a datagram, with the reason that goes to the log.
struct BadDatagram : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A big-endian number as loaded from memory, in the machine's order.
template <class Unsigned>
Unsigned fromBigEndian(Unsigned v) {
    if constexpr (std::endian::native == std::endian::big)
        return v;
    else if constexpr (sizeof v == 2)
        return __builtin_bswap16(v);
    else if constexpr (sizeof v == 4)
        return __builtin_bswap32(v);
    else
        return __builtin_bswap64(v);
}

template <class Unsigned>
Unsigned loadBigEndian(const std::uint8_t* p) {
    Unsigned v;
    std::memcpy(&v, p, sizeof v);
    return fromBigEndian(v);
}

// The unsigned number in the first `length` bytes (at most 8 are read). The usual lengths are
// one load each: the decoder reads every field of every record this way.
inline std::uint64_t readUnsigned(const std::uint8_t* p, std::size_t length) {
    switch (length) {
        case 1:
            return p[0];
        case 2:
            return loadBigEndian<std::uint16_t>(p);
        case 4:
            return loadBigEndian<std::uint32_t>(p);
        default:
            if (length >= 8)
                return loadBigEndian<std::uint64_t>(p);
    }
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
