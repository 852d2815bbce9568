#include "signedfile/read_ahead.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

using signedfile::ReadAhead;

namespace {

class ReadAheadTest : public ::testing::Test {
  protected:
    void SetUp() override { std::filesystem::create_directories(dir_); }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // A file of `size` bytes that differ from piece to piece, opened for reading.
    int open(std::size_t size) {
        text_.clear();
        for (std::size_t i = 0; i < size; ++i)
            text_.push_back(static_cast<char>('a' + (i * 7 + i / 13) % 26));
        const auto path = dir_ / "text";
        std::ofstream(path, std::ios::binary) << text_;
        return ::open(path.c_str(), O_RDONLY);
    }

    const std::filesystem::path dir_ =
        std::filesystem::temp_directory_path() / ("qx_read_ahead_test_" + std::to_string(getpid()));
    std::string text_;
};

}  // namespace

// The pieces put together are the file, whatever the sizes of the pieces and of the ring, and
// the room before each piece is the caller's to write.
TEST_F(ReadAheadTest, PiecesMakeUpTheFile) {
    struct Case {
        std::size_t fileSize, pieceSize, buffers;
    };
    const Case cases[] = {{0, 16, 2},    {1, 16, 2},    {100, 7, 2},
                          {100, 100, 3}, {5000, 64, 4}, {70000, 4096, 2}};
    for (const Case& c : cases) {
        const std::string id = std::to_string(c.fileSize) + "/" + std::to_string(c.pieceSize) +
                               "/" + std::to_string(c.buffers);
        const int fd = open(c.fileSize);
        ASSERT_GE(fd, 0) << id;
        std::string joined;
        {
            ReadAhead ahead(fd, c.pieceSize, 3, c.buffers);
            for (;;) {
                const ReadAhead::Piece piece = ahead.next();
                EXPECT_EQ(piece.error, 0) << id;
                if (piece.size == 0) {
                    EXPECT_EQ(ahead.next().size, 0u) << id;  // the end stays the end
                    break;
                }
                EXPECT_LE(piece.size, c.pieceSize) << id;
                joined.append(piece.data, piece.size);
                std::memset(piece.data - 3, '#', 3);
            }
        }
        EXPECT_EQ(joined, text_) << id;
        ::close(fd);
    }
}

// The caller may stop after any piece; the reader, waiting for a free buffer or not, stops too.
TEST_F(ReadAheadTest, StopsBeforeTheEnd) {
    const int fd = open(100000);
    ASSERT_GE(fd, 0);
    for (int taken = 0; taken < 4; ++taken) {
        ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
        ReadAhead ahead(fd, 1000, 0, 2);
        for (int i = 0; i < taken; ++i)
            EXPECT_EQ(ahead.next().size, 1000u) << taken;
    }
    ::close(fd);
}

TEST_F(ReadAheadTest, ReportsTheReadError) {
    const int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ReadAhead ahead(fd, 1000, 0);
    const ReadAhead::Piece piece = ahead.next();
    EXPECT_EQ(piece.size, 0u);
    EXPECT_EQ(piece.error, EISDIR);
    ::close(fd);
}
