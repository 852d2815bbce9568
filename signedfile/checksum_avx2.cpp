// The checksum on AVX2, for processors without the AVX-512 byte instructions.
//
// Eight characters at a time in 32-bit lanes: P(c) by Horner's rule, each character's k from
// the count so far plus a table of the running counts inside an 8-bit mask of significant
// characters, so that no prefix sum runs in the vector unit. The 32 bytes of a slice form four
// independent groups of eight, which keeps the multipliers busy; one byte compare finds the
// significant characters of all four, and the masks' tables give each group its lanes.
//
// Packing the significant characters first, as the AVX-512 loops do, does not pay here: with
// byte shuffles it cost as much as the masked lanes it saves (packing 13 ms, the packed sum
// 17 ms, against 30 ms for this loop, per 200 MB on a Zen 4). P(c) by multiplication is half
// of the work either way. Byte-table lookups of seven-bit codes, which replace it on AVX-512,
// need six 16-entry shuffles and five blends per byte plane of 32 characters with AVX2: 44
// operations for the four planes, against 24 multiplications and additions.
#include <immintrin.h>

#include <array>
#include <bit>

#include "signedfile/checksum_kernels.h"

namespace signedfile::kernels {

#if defined(__x86_64__) && defined(__GNUC__)

namespace {

#define QX_AVX2_TARGET __attribute__((target("avx2,popcnt")))

// For each mask of eight lanes: in `before`, each lane's count of significant lanes below it;
// in `total`, the mask's count in every lane; in `lanes`, all ones in the significant lanes.
struct LaneCounts {
    alignas(32) std::array<std::array<std::uint32_t, 8>, 256> before{};
    alignas(32) std::array<std::array<std::uint32_t, 8>, 256> total{};
    alignas(32) std::array<std::array<std::uint32_t, 8>, 256> lanes{};
};

constexpr LaneCounts makeLaneCounts() {
    LaneCounts t;
    for (unsigned m = 0; m < 256; ++m) {
        for (unsigned j = 0; j < 8; ++j) {
            t.before[m][j] = static_cast<std::uint32_t>(std::popcount(m & ((1u << j) - 1)));
            t.total[m][j] = static_cast<std::uint32_t>(std::popcount(m));
            t.lanes[m][j] = (m >> j) & 1 ? 0xFFFFFFFFu : 0;
        }
    }
    return t;
}

constexpr LaneCounts kLaneCounts = makeLaneCounts();

QX_AVX2_TARGET inline __m256i row(const std::array<std::uint32_t, 8>& lanes) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes.data()));
}

// Eight characters whose significant ones are `mask`: acc += (P(c) XOR k) AND significant;
// kBase moves past their count.
QX_AVX2_TARGET inline void addEight(__m256i& acc, __m256i& kBase, const unsigned char* data,
                                    unsigned mask) {
    const __m256i c = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(data)));
    __m256i p = _mm256_mullo_epi32(_mm256_set1_epi32(static_cast<int>(kP3)), c);
    p = _mm256_add_epi32(p, _mm256_set1_epi32(static_cast<int>(kP2)));
    p = _mm256_mullo_epi32(p, c);
    p = _mm256_add_epi32(p, _mm256_set1_epi32(static_cast<int>(kP1)));
    p = _mm256_mullo_epi32(p, c);
    p = _mm256_add_epi32(p, _mm256_set1_epi32(static_cast<int>(kP0)));
    const __m256i k = _mm256_add_epi32(kBase, row(kLaneCounts.before[mask]));
    acc = _mm256_add_epi32(acc,
                           _mm256_and_si256(_mm256_xor_si256(p, k), row(kLaneCounts.lanes[mask])));
    kBase = _mm256_add_epi32(kBase, row(kLaneCounts.total[mask]));
}

}  // namespace

QX_AVX2_TARGET
std::size_t addAvx2(ChecksumState& state, const unsigned char* data, std::size_t size,
                    int findByte) {
    const __m256i sought = _mm256_set1_epi8(static_cast<char>(findByte));
    std::size_t firstByte = findByte >= 0 ? size : size + 1;  // size + 1: not looking
    __m256i acc[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                      _mm256_setzero_si256()};
    __m256i kBase = _mm256_set1_epi32(static_cast<int>(state.count));

    std::size_t at = 0;
    for (; at + 32 <= size; at += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
        if (firstByte == size) {
            const unsigned hits =
                static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, sought)));
            if (hits != 0)
                firstByte = at + static_cast<std::size_t>(__builtin_ctz(hits));
        }
        // Signed: bytes of 128 and more are negative and do not count.
        const unsigned significant = static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_cmpgt_epi8(bytes, _mm256_set1_epi8(32))));
        addEight(acc[0], kBase, data + at, significant & 0xFF);
        addEight(acc[1], kBase, data + at + 8, (significant >> 8) & 0xFF);
        addEight(acc[2], kBase, data + at + 16, (significant >> 16) & 0xFF);
        addEight(acc[3], kBase, data + at + 24, significant >> 24);
    }
    if (firstByte > size)
        firstByte = size;

    const __m256i all =
        _mm256_add_epi32(_mm256_add_epi32(acc[0], acc[1]), _mm256_add_epi32(acc[2], acc[3]));
    alignas(32) std::uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), all);
    std::uint32_t sum = state.sum;
    for (std::uint32_t lane : lanes)
        sum += lane;
    state.sum = sum;
    state.count = static_cast<std::uint32_t>(_mm256_cvtsi256_si32(kBase));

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
