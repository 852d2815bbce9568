// The checksum on AVX-512 (with VBMI and VBMI2), for processors that have it.
//
// Each 64-byte slice is handled in three steps. The significant characters are packed to the
// front (compress), so the k of the i-th packed character is simply count + i. The 32-bit
// terms P(c) XOR k are then summed one byte plane at a time: XOR works bytewise, so
//   sum of (P(c) XOR k) = sum over planes j of 2^(8j) * sum of (byte j of P(c) XOR byte j of k),
// and each plane of P(c) is a 128-entry byte table lookup (vpermi2b), each plane sum a SAD.
#include <immintrin.h>

#include <array>
#include <cstring>

#include "signedfile/checksum_kernels.h"

namespace signedfile::kernels {

#if defined(__x86_64__) && defined(__GNUC__)

#define QX_VECTOR_TARGET \
    __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi2,popcnt")))

namespace {

// Byte plane j of P(c) for c = 0..127, as two 64-byte halves per plane.
struct PlaneTables {
    alignas(64) std::array<std::array<unsigned char, 128>, 4> plane{};
};

PlaneTables makePlaneTables() {
    PlaneTables t;
    for (unsigned c = 0; c < 128; ++c) {
        std::uint32_t p = polynomialOf(static_cast<unsigned char>(c));
        for (unsigned j = 0; j < 4; ++j)
            t.plane[j][c] = static_cast<unsigned char>(p >> (8 * j));
    }
    return t;
}

const PlaneTables kPlanes = makePlaneTables();

// Tables of planes 1 to 3 with the matching byte of `high` (k >> 8) XORed in: while the low
// byte of k does not wrap, those planes of k are constant and the lookup does the XOR.
QX_VECTOR_TARGET
void foldHigh(const __m512i* lo, const __m512i* hi, __m512i* foldedLo, __m512i* foldedHi,
              std::uint32_t high) {
    for (int j = 1; j < 4; ++j) {
        const __m512i h = _mm512_set1_epi8(static_cast<char>(high >> (8 * (j - 1))));
        foldedLo[j] = _mm512_xor_si512(lo[j], h);
        foldedHi[j] = _mm512_xor_si512(hi[j], h);
    }
}

template <bool kFindByte>
QX_VECTOR_TARGET std::size_t addSlices(ChecksumState& state, const unsigned char* data,
                                       std::size_t size, unsigned char byte) {
    alignas(64) static constexpr std::array<unsigned char, 64> kIota = [] {
        std::array<unsigned char, 64> a{};
        for (unsigned i = 0; i < 64; ++i)
            a[i] = static_cast<unsigned char>(i);
        return a;
    }();
    const __m512i iota = _mm512_load_si512(kIota.data());
    const __m512i blank = _mm512_set1_epi8(32);
    const __m512i zero = _mm512_setzero_si512();
    const __m512i sought = _mm512_set1_epi8(static_cast<char>(byte));
    std::size_t firstByte = size;
    __m512i lo[4];
    __m512i hi[4];
    __m512i acc[4];
    for (int j = 0; j < 4; ++j) {
        lo[j] = _mm512_load_si512(kPlanes.plane[j].data());
        hi[j] = _mm512_load_si512(kPlanes.plane[j].data() + 64);
        acc[j] = zero;
    }

    std::uint32_t k = state.count;
    std::uint32_t folded = k >> 8;
    __m512i foldedLo[4];
    __m512i foldedHi[4];
    foldHigh(lo, hi, foldedLo, foldedHi, folded);

    for (std::size_t at = 0; at < size; at += 64) {
        const std::size_t n = size - at < 64 ? size - at : 64;
        const __mmask64 inText = _bzhi_u64(~0ULL, static_cast<unsigned>(n));
        const __m512i bytes = _mm512_maskz_loadu_epi8(inText, data + at);
        // Signed compare: bytes of 128 and more are negative and do not count.
        const __mmask64 significant = _mm512_mask_cmpgt_epi8_mask(inText, bytes, blank);
        if constexpr (kFindByte) {
            if (firstByte == size) {
                const __mmask64 hits = _mm512_mask_cmpeq_epi8_mask(inText, bytes, sought);
                if (hits != 0)
                    firstByte = at + static_cast<std::size_t>(__builtin_ctzll(hits));
            }
        }
        const unsigned count = static_cast<unsigned>(_mm_popcnt_u64(significant));
        if (count == 0)
            continue;
        const __mmask64 used = _bzhi_u64(~0ULL, count);
        const __m512i packed = _mm512_maskz_compress_epi8(significant, bytes);

        // Plane 0: the low byte of k = count + i, wrapping by itself.
        const unsigned low = k & 0xFFu;
        const __m512i k0 =
            _mm512_maskz_add_epi8(used, iota, _mm512_set1_epi8(static_cast<char>(low)));
        const __m512i p0 = _mm512_maskz_permutex2var_epi8(used, lo[0], packed, hi[0]);
        acc[0] = _mm512_add_epi64(acc[0], _mm512_sad_epu8(_mm512_xor_si512(p0, k0), zero));

        if (low + count <= 256) {
            for (int j = 1; j < 4; ++j) {
                const __m512i p =
                    _mm512_maskz_permutex2var_epi8(used, foldedLo[j], packed, foldedHi[j]);
                acc[j] = _mm512_add_epi64(acc[j], _mm512_sad_epu8(p, zero));
            }
        } else {
            // The low byte wraps at lane 256 - low: the lanes from there on see k >> 8 + 1.
            const __mmask64 before = _bzhi_u64(~0ULL, 256 - low);
            const __mmask64 after = used & ~before;
            __m512i p[4];
            for (int j = 1; j < 4; ++j) {
                p[j] = _mm512_maskz_permutex2var_epi8(before, foldedLo[j], packed, foldedHi[j]);
            }
            folded = (folded + 1) & 0xFFFFFFu;
            foldHigh(lo, hi, foldedLo, foldedHi, folded);
            for (int j = 1; j < 4; ++j) {
                p[j] = _mm512_or_si512(
                    p[j], _mm512_maskz_permutex2var_epi8(after, foldedLo[j], packed, foldedHi[j]));
                acc[j] = _mm512_add_epi64(acc[j], _mm512_sad_epu8(p[j], zero));
            }
        }
        k += count;
        if ((k >> 8) != folded) {
            folded = k >> 8;
            foldHigh(lo, hi, foldedLo, foldedHi, folded);
        }
    }

    std::uint32_t sum = state.sum;
    for (int j = 0; j < 4; ++j) {
        alignas(64) std::uint64_t lanes[8];
        _mm512_store_si512(lanes, acc[j]);
        std::uint64_t plane = 0;
        for (std::uint64_t lane : lanes)
            plane += lane;
        sum += static_cast<std::uint32_t>(plane) << (8 * j);
    }
    state.sum = sum;
    state.count = k;
    return firstByte;
}

}  // namespace

std::size_t addAvx512(ChecksumState& state, const unsigned char* data, std::size_t size,
                      int findByte) {
    if (findByte < 0)
        return addSlices<false>(state, data, size, 0);
    return addSlices<true>(state, data, size, static_cast<unsigned char>(findByte));
}

#else

std::size_t addAvx512(ChecksumState& state, const unsigned char* data, std::size_t size,
                      int findByte) {
    return addPortable(state, data, size, findByte);
}

#endif

}  // namespace signedfile::kernels
