#include "suite/collector/datagram_reader.h"

#include <gtest/gtest.h>

#include <array>

namespace flowcollect {
namespace {

// Every length reads the big-endian number of its first bytes, at most eight of them, as one
// byte after the other would; a read past the datagram's end refuses it.
TEST(DatagramReader, ReadsBigEndianNumbersOfEveryLength) {
    const std::array<std::uint8_t, 12> bytes{0x81, 0x02, 0x83, 0x04, 0x85, 0x06,
                                             0x87, 0x08, 0x89, 0x0a, 0x8b, 0x0c};
    for (std::size_t length = 0; length <= bytes.size(); ++length) {
        std::uint64_t expected = 0;
        for (std::size_t i = 0; i < std::min<std::size_t>(length, 8); ++i)
            expected = expected << 8 | bytes[i];
        EXPECT_EQ(readUnsigned(bytes.data(), length), expected) << length;
        const DatagramReader reader(bytes.data(), bytes.size());
        EXPECT_EQ(reader.number(0, length), expected) << length;
    }
    EXPECT_EQ(readUnsigned(bytes.data() + 1, 2), 0x0283u);
    EXPECT_EQ(readUnsigned(bytes.data() + 3, 4), 0x04850687u);
    const DatagramReader reader(bytes.data(), bytes.size());
    EXPECT_THROW(reader.number(10, 4), BadDatagram);
    EXPECT_THROW(reader.number(13, 0), BadDatagram);
}

}  // namespace
}  // namespace flowcollect
