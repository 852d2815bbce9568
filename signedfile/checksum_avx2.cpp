// The checksum on AVX2, for processors without the AVX-512 byte instructions.
//
// Each 32-byte slice: the significant characters are marked, their running count inside the
// slice gives each one its k, and P(c) XOR k is computed eight characters at a time in 32-bit
// lanes, with P(c) by Horner's rule. Marked-out lanes add nothing.
#include <immintrin.h>

#include "signedfile/checksum_kernels.h"

namespace signedfile::kernels {

#if defined(__x86_64__) && defined(__GNUC__)

namespace {

#define QX_AVX2_TARGET __attribute__((target("avx2,popcnt")))

// Eight characters widened to 32-bit lanes: sum += (P(c) XOR k) AND mark.
QX_AVX2_TARGET inline __m256i addEight(__m256i acc, __m128i chars, __m128i before, __m128i marks,
                                       __m256i base) {
    const __m256i c = _mm256_cvtepu8_epi32(chars);
    const __m256i k = _mm256_add_epi32(base, _mm256_cvtepu8_epi32(before));
    const __m256i mark = _mm256_cvtepi8_epi32(marks);
    __m256i p = _mm256_mullo_epi32(_mm256_set1_epi32(static_cast<int>(kP3)), c);
    p = _mm256_add_epi32(p, _mm256_set1_epi32(static_cast<int>(kP2)));
    p = _mm256_mullo_epi32(p, c);
    p = _mm256_add_epi32(p, _mm256_set1_epi32(static_cast<int>(kP1)));
    p = _mm256_mullo_epi32(p, c);
    p = _mm256_add_epi32(p, _mm256_set1_epi32(static_cast<int>(kP0)));
    return _mm256_add_epi32(acc, _mm256_and_si256(_mm256_xor_si256(p, k), mark));
}

}  // namespace

QX_AVX2_TARGET
std::size_t addAvx2(ChecksumState& state, const unsigned char* data, std::size_t size,
                    int findByte) {
    const __m256i blank = _mm256_set1_epi8(32);
    const __m256i one = _mm256_set1_epi8(1);
    const __m256i sought = _mm256_set1_epi8(static_cast<char>(findByte));
    std::size_t firstByte = size;
    __m256i acc = _mm256_setzero_si256();
    std::uint32_t k = state.count;

    std::size_t at = 0;
    for (; at + 32 <= size; at += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
        if (findByte >= 0 && firstByte == size) {
            const unsigned hits =
                static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, sought)));
            if (hits != 0)
                firstByte = at + static_cast<std::size_t>(__builtin_ctz(hits));
        }
        // Signed compare: bytes of 128 and more are negative and do not count.
        const __m256i marks = _mm256_cmpgt_epi8(bytes, blank);
        const unsigned marked = static_cast<unsigned>(_mm256_movemask_epi8(marks));
        if (marked == 0)
            continue;

        // Running count of marked bytes before each byte: a prefix sum inside each 128-bit
        // half, then the lower half's total added to the upper half.
        const __m256i ones = _mm256_and_si256(marks, one);
        __m256i upTo = _mm256_add_epi8(ones, _mm256_slli_si256(ones, 1));
        upTo = _mm256_add_epi8(upTo, _mm256_slli_si256(upTo, 2));
        upTo = _mm256_add_epi8(upTo, _mm256_slli_si256(upTo, 4));
        upTo = _mm256_add_epi8(upTo, _mm256_slli_si256(upTo, 8));
        const __m256i halfTotals = _mm256_shuffle_epi8(upTo, _mm256_set1_epi8(15));
        upTo = _mm256_add_epi8(upTo, _mm256_permute2x128_si256(halfTotals, halfTotals, 0x08));
        const __m256i before = _mm256_sub_epi8(upTo, ones);

        const __m256i base = _mm256_set1_epi32(static_cast<int>(k));
        const __m128i charsLow = _mm256_castsi256_si128(bytes);
        const __m128i charsHigh = _mm256_extracti128_si256(bytes, 1);
        const __m128i beforeLow = _mm256_castsi256_si128(before);
        const __m128i beforeHigh = _mm256_extracti128_si256(before, 1);
        const __m128i marksLow = _mm256_castsi256_si128(marks);
        const __m128i marksHigh = _mm256_extracti128_si256(marks, 1);
        acc = addEight(acc, charsLow, beforeLow, marksLow, base);
        acc = addEight(acc, _mm_srli_si128(charsLow, 8), _mm_srli_si128(beforeLow, 8),
                       _mm_srli_si128(marksLow, 8), base);
        acc = addEight(acc, charsHigh, beforeHigh, marksHigh, base);
        acc = addEight(acc, _mm_srli_si128(charsHigh, 8), _mm_srli_si128(beforeHigh, 8),
                       _mm_srli_si128(marksHigh, 8), base);
        k += static_cast<std::uint32_t>(__builtin_popcount(marked));
    }

    alignas(32) std::uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), acc);
    std::uint32_t sum = state.sum;
    for (std::uint32_t lane : lanes)
        sum += lane;
    state.sum = sum;
    state.count = k;

    // The last few bytes, and the sought byte if it is only there.
    std::size_t tailByte = addPortable(state, data + at, size - at, findByte);
    if (firstByte == size && tailByte != size - at)
        firstByte = at + tailByte;
    return firstByte;
}

#else

std::size_t addAvx2(ChecksumState& state, const unsigned char* data, std::size_t size,
                    int findByte) {
    return addPortable(state, data, size, findByte);
}

#endif

}  // namespace signedfile::kernels
