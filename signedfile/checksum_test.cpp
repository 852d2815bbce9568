/*
 * Tests checksum() on small and mixed texts. Only bytes from 33 to 127 count, and their order and
 * each one of them matter. A running Checksum fed in parts must equal the checksum of the whole
 * text, and the fixed values must not change. Every vector loop must match addPortable in sum, in
 * count and in the offset of the first sought byte. The last test switches loops through use() and
 * puts back the one fastest() gave before.
 */
#include "signedfile/checksum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "signedfile/checksum_kernels.h"

using signedfile::checksum;

TEST(Checksum, OnlySignificantCharactersCount) {
    EXPECT_EQ(checksum(""), 0);
    // Space, tab, CR, LF and 0x01 are all 32 or below and are skipped; 0x7f is above 32, so only
    // it counts.
    EXPECT_EQ(checksum(" \t\r\n\x01\x7f"), checksum("\x7f"));
    EXPECT_EQ(checksum("\x80\xff\xa0"), 0);  // bytes of 128 and more do not count
    // Without blanks and line ends both texts come down to "a=bc".
    EXPECT_EQ(checksum("a = b\r\n  c\n"), checksum("a=b\nc"));
}

TEST(Checksum, DependsOnOrderAndEveryCharacter) {
    EXPECT_NE(checksum("ab"), checksum("ba"));
    EXPECT_NE(checksum("abc"), checksum("abd"));
    EXPECT_NE(checksum("abc"), checksum("abcc"));
    EXPECT_NE(checksum("!"), 0);
}

TEST(Checksum, RunningSumEqualsWholeSum) {
    signedfile::Checksum sum;
    sum.add("key = va");
    // The split falls inside a word, so the second add must carry on from the state the first one
    // left.
    sum.add("lue\n");
    EXPECT_EQ(sum.value(), checksum("key = value\n"));
}

// Values of the one P in use: every signed file in the field depends on them.
TEST(Checksum, KeepsItsValues) {
    std::string mixed;
    // 7919 is odd, so every 256 values of i give every byte once: blanks, significant characters
    // and bytes above 127.
    for (int i = 0; i < 5000; ++i)
        mixed.push_back(static_cast<char>((i * 7919 + 13) % 256));
    EXPECT_EQ(checksum("# cfg\nkey=1\n"), 1357373493);
    EXPECT_EQ(checksum(mixed), 1684467349);
    EXPECT_EQ(checksum(std::string(1000, '~')), -248265876);
}

TEST(Checksum, VectorLoopsMatchThePortableOne) {
    using namespace signedfile::kernels;
    std::mt19937 random(7);
    // Lengths around the vector widths (tails of every kind), starts at every alignment, texts
    // dense and sparse in significant characters, and starting counts just below a carry into
    // the upper bytes of k.
    const std::size_t lengths[] = {1, 7, 8, 9, 31, 32, 33, 63, 64, 65, 127, 128, 1000, 4096 + 17};
    const std::size_t offsets[] = {0, 1, 7, 31};
    // 255 is one short of a carry out of the low byte of k, 0xFFC0 carries into its third byte
    // within one slice, and 0xFFFFFFF0 wraps the 32-bit count.
    const std::uint32_t starts[] = {0, 200, 255, 0xFFC0, 0xFFFFFFF0u, 0x12345678};
    for (Kernel kernel : {Kernel::avx2, Kernel::avx512, Kernel::avx512Vbmi}) {
        if (!available(kernel))
            continue;
        for (int density = 0; density < 3; ++density) {
            for (std::size_t length : lengths) {
                // The 32 spare bytes let every offset up to 31 take `length` bytes from inside the
                // buffer.
                std::string buffer(length + 32, ' ');
                for (char& c : buffer) {
                    unsigned r = random();
                    // Density 0 gives random bytes of any value, 1 about half significant
                    // characters, and 2 only '~', so every slice is full and the low byte of k
                    // wraps every four slices.
                    c = density == 0 ? static_cast<char>(r) : density == 1 ? "ab \n"[r % 4] : '~';
                }
                for (std::size_t offset : offsets) {
                    const std::string_view text(buffer.data() + offset, length);
                    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
                    for (std::uint32_t start : starts) {
                        const std::string id = std::string(nameOf(kernel)) + "/" +
                                               std::to_string(density) + "/" +
                                               std::to_string(length) + "+" +
                                               std::to_string(offset) + "/" + std::to_string(start);
                        // A nonzero sum and count, as if text had been added before, so the loops
                        // must carry both on.
                        ChecksumState portable{start * 3u, start};
                        ChecksumState vector = portable;
                        ChecksumState fused = portable;
                        addPortable(portable, data, length);
                        EXPECT_EQ(add(kernel, vector, data, length), length) << id;
                        EXPECT_EQ(vector.sum, portable.sum) << id;
                        EXPECT_EQ(vector.count, portable.count) << id;
                        // text.find gives npos when there is no 'a', and min turns that into
                        // length, the value the loop returns then.
                        EXPECT_EQ(add(kernel, fused, data, length, 'a'),
                                  std::min(text.find('a'), length))
                            << id;
                        EXPECT_EQ(fused.sum, portable.sum) << id;
                        EXPECT_EQ(fused.count, portable.count) << id;
                    }
                }
            }
        }
    }
}

// Checksum uses the loop chosen for it, and every loop gives it the same value.
TEST(Checksum, EveryChosenLoopGivesTheSameValue) {
    using namespace signedfile::kernels;
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text.push_back(static_cast<char>((i * 7919 + 13) % 256));
    // use() changes the loop for every later checksum, so the one in force is restored at the end.
    const Kernel chosen = fastest();
    for (Kernel kernel : {Kernel::portable, Kernel::avx2, Kernel::avx512, Kernel::avx512Vbmi}) {
        if (!available(kernel))
            continue;
        use(kernel);
        EXPECT_EQ(fastest(), kernel) << nameOf(kernel);
        EXPECT_EQ(checksum(text), -1313858101) << nameOf(kernel);
    }
    use(chosen);
}
