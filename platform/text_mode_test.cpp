/*
 * Tests the in-memory translation both ways against tables of cases, then the file functions on
 * real files in temp directories. The file tests cover a translated stream written and read back,
 * and whole-file reads with both reserve modes, including CR LF pairs cut between two 256 KiB read
 * pieces. They also cover a write and read round trip through a backslash path, and a missing
 * file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/text_mode.h"
#include "platform/text_mode_file.h"

namespace {

// The bytes as they lie on disk and the text a text-mode read should give for them.
struct Case {
    const char* id;
    std::string raw;
    std::string text;
};

// Reads the bytes on disk untranslated, to check what a write really produced.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(TextMode, ReadTurnsCrLfIntoLfOnly) {
    const Case cases[] = {
        {"crlf", "a\r\nb\r\n", "a\nb\n"},   {"lone-cr", "a\rb", "a\rb"},
        {"cr-cr-lf", "a\r\r\nb", "a\r\nb"}, {"trailing-cr", "a\r", "a\r"},
        {"plain-lf", "a\nb", "a\nb"},       {"empty", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::fromTextMode(c.raw), c.text) << c.id;
}

TEST(TextMode, WriteTurnsLfIntoCrLf) {
    EXPECT_EQ(platform::toTextMode("a\nb\n"), "a\r\nb\r\n");
    EXPECT_EQ(platform::toTextMode("a\rb"), "a\rb");
    EXPECT_EQ(platform::toTextMode("\n\n"), "\r\n\r\n");
}

TEST(TextModeFile, StreamTranslatesBothWays) {
    auto dir = std::filesystem::temp_directory_path() / "qx_text_mode_file";
    std::filesystem::create_directories(dir);
    std::string path = (dir / "f.txt").string();

    std::FILE* out = platform::openTextFile(path, "w");
    ASSERT_NE(out, nullptr);
    // Reads back right after the flush and before the close, so the file shows what a flush alone
    // delivers.
    std::fprintf(out, "line %d\nnext\n", 1);
    std::fflush(out);
    EXPECT_EQ(slurp(path), "line 1\r\nnext\r\n");  // flushed lines reach the file at once
    std::fclose(out);

    std::FILE* in = platform::openTextFile(path, "r");
    ASSERT_NE(in, nullptr);
    char buf[64] = {};
    size_t n = std::fread(buf, 1, sizeof buf - 1, in);
    std::fclose(in);
    EXPECT_EQ(std::string(buf, n), "line 1\nnext\n");

    EXPECT_EQ(platform::textFileSize(path), 12);
    EXPECT_EQ(platform::textFileSize((dir / "missing").string()), -1);
    std::filesystem::remove_all(dir);
}

TEST(TextModeFile, ReadConvertsInPlaceAndLeavesRoomForEdits) {
    auto dir = std::filesystem::temp_directory_path() / "qx_text_mode_read";
    // One byte less than a read piece, so a CR written right after it is the last byte of the
    // first piece. For example, in "crlf-cut" the CR ends the first piece and its LF starts the
    // second.
    const std::string kPiece((1 << 18) - 1, 'x');
    std::filesystem::create_directories(dir);
    const Case cases[] = {
        {"empty", "", ""},
        {"crlf", "a\r\nb\r\n", "a\nb\n"},
        {"lone-cr", "a\rb\r", "a\rb\r"},
        {"cr-cr-lf", "\r\r\n\r\n", "\r\n\n"},
        {"cr-at-end", "x\r\n\r", "x\n\r"},
        {"large", std::string(100000, 'x') + "\r\n" + std::string(70000, 'y') + "\r\n",
         std::string(100000, 'x') + "\n" + std::string(70000, 'y') + "\n"},
        // The file is read in pieces of 256 KiB: a CR LF pair may be cut between two.
        {"crlf-cut", kPiece + "\r\nz", kPiece + "\nz"},
        {"cr-cr-lf-cut", kPiece + "\r\r\n", kPiece + "\r\n"},
        {"lone-cr-cut", kPiece + "\ry\r", kPiece + "\ry\r"},
        {"cr-ends-piece-and-file", kPiece + "\r", kPiece + "\r"},
    };
    for (const auto& c : cases) {
        std::ofstream(dir / "f.txt", std::ios::binary) << c.raw;
        std::string path = (dir / "f.txt").string();
        // value_or("?") makes a failed read show up as a mismatch instead of an exception.
        EXPECT_EQ(platform::readTextFile(path).value_or("?"), c.text) << c.id;
        auto roomy = platform::readTextFile(path, platform::TextReserve::RoomForEdits);
        ASSERT_TRUE(roomy.has_value()) << c.id;
        EXPECT_EQ(*roomy, c.text) << c.id;
        // Checks that RoomForEdits reserved at least a sixteenth more than the file's size; the
        // empty file passes through the string's own capacity.
        EXPECT_GT(roomy->capacity(), c.raw.size() + c.raw.size() / 16) << c.id;
    }
    std::filesystem::remove_all(dir);
}

TEST(TextModeFile, WholeFileHelpersRoundTrip) {
    auto dir = std::filesystem::temp_directory_path() / "qx_text_mode_whole";
    std::filesystem::create_directories(dir);
    // Joined with a backslash, which nativePath turns into a slash before the file is opened.
    std::string path = dir.string() + "\\f.txt";  // built the Windows way, opened natively
    ASSERT_TRUE(platform::writeTextFile(path, "x\ny"));
    EXPECT_EQ(slurp(dir / "f.txt"), "x\r\ny");
    EXPECT_EQ(platform::readTextFile(path).value(), "x\ny");
    // Cleared first, so the ENOENT check proves that the failed read set it.
    errno = 0;
    EXPECT_FALSE(platform::readTextFile(dir.string() + "\\none").has_value());
    EXPECT_EQ(errno, ENOENT);
    std::filesystem::remove_all(dir);
}
