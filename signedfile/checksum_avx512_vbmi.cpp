// The checksum on AVX-512 with VBMI but without VBMI2, which some processors and virtual
// machines offer: the byte-plane lookups of the VBMI2 loop, without packing the significant
// characters first.
//
// Each 64-byte slice: every significant character's count inside the slice comes from a prefix
// sum (inside each 8-byte word by one multiplication, across the words in three steps), so its
// k is count + that. The 32-bit terms P(c) XOR k are summed one byte plane at a time as in the
// VBMI2 loop: plane 0 XORs the low byte of k lane by lane, planes 1 to 3 look P(c) up in tables
// with the upper bytes of k already XORed in, since those stay put until the low byte wraps.
#include <immintrin.h>

#include <array>

#include "signedfile/checksum_kernels.h"

namespace signedfile::kernels {

#if defined(__x86_64__) && defined(__GNUC__)

#define QX_VBMI_TARGET __attribute__((target("avx512f,avx512bw,avx512dq,avx512vbmi,bmi2,popcnt")))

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

// Tables of planes 1 to 3 with the matching byte of `high` (k >> 8) XORed in.
QX_VBMI_TARGET
void foldHigh(const __m512i* lo, const __m512i* hi, __m512i* foldedLo, __m512i* foldedHi,
              std::uint32_t high) {
    for (int j = 1; j < 4; ++j) {
        const __m512i h = _mm512_set1_epi8(static_cast<char>(high >> (8 * (j - 1))));
        foldedLo[j] = _mm512_xor_si512(lo[j], h);
        foldedHi[j] = _mm512_xor_si512(hi[j], h);
    }
}

// For each byte, the number of significant bytes before it in the slice.
QX_VBMI_TARGET inline __m512i countsBefore(__mmask64 significant) {
    const __m512i ones = _mm512_maskz_mov_epi8(significant, _mm512_set1_epi8(1));
    // Inside each 64-bit word: byte i of ones * 0x0101..01 is the sum of bytes 0..i.
    const __m512i upTo = _mm512_mullo_epi64(ones, _mm512_set1_epi64(0x0101010101010101LL));
    // The zero-masked forms: GCC 12 warns about the undefined source of the plain ones.
    constexpr __mmask8 kAll = 0xFF;
    const __m512i words = _mm512_maskz_srli_epi64(kAll, upTo, 56);
    const __m512i zero = _mm512_setzero_si512();
    // Word i gets the sum of words 0..i: shifted up by 1, 2 and 4 words and added.
    __m512i sum = _mm512_add_epi64(words, _mm512_maskz_alignr_epi64(kAll, words, zero, 7));
    sum = _mm512_add_epi64(sum, _mm512_maskz_alignr_epi64(kAll, sum, zero, 6));
    sum = _mm512_add_epi64(sum, _mm512_maskz_alignr_epi64(kAll, sum, zero, 4));
    // The words before each word, in every byte of it.
    const __m512i wordsBefore =
        _mm512_mullo_epi64(_mm512_sub_epi64(sum, words), _mm512_set1_epi64(0x0101010101010101LL));
    return _mm512_sub_epi8(_mm512_add_epi8(upTo, wordsBefore), ones);
}

template <bool kFindByte>
QX_VBMI_TARGET std::size_t addSlices(ChecksumState& state, const unsigned char* data,
                                     std::size_t size, unsigned char byte) {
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
        const __m512i before = countsBefore(significant);

        // Plane 0: the low byte of k = count + before, wrapping by itself.
        const unsigned low = k & 0xFFu;
        const __m512i k0 =
            _mm512_maskz_add_epi8(significant, before, _mm512_set1_epi8(static_cast<char>(low)));
        const __m512i p0 = _mm512_maskz_permutex2var_epi8(significant, lo[0], bytes, hi[0]);
        acc[0] = _mm512_add_epi64(acc[0], _mm512_sad_epu8(_mm512_xor_si512(p0, k0), zero));

        if (low + count <= 256) {
            for (int j = 1; j < 4; ++j) {
                const __m512i p =
                    _mm512_maskz_permutex2var_epi8(significant, foldedLo[j], bytes, foldedHi[j]);
                acc[j] = _mm512_add_epi64(acc[j], _mm512_sad_epu8(p, zero));
            }
        } else {
            // The low byte wraps at the character counted 256 - low: from there on the
            // characters see k >> 8 + 1.
            const __mmask64 after = _mm512_mask_cmpge_epu8_mask(
                significant, before, _mm512_set1_epi8(static_cast<char>(256 - low)));
            const __mmask64 beforeWrap = significant & ~after;
            __m512i p[4];
            for (int j = 1; j < 4; ++j) {
                p[j] = _mm512_maskz_permutex2var_epi8(beforeWrap, foldedLo[j], bytes, foldedHi[j]);
            }
            folded = (folded + 1) & 0xFFFFFFu;
            foldHigh(lo, hi, foldedLo, foldedHi, folded);
            for (int j = 1; j < 4; ++j) {
                p[j] = _mm512_or_si512(
                    p[j], _mm512_maskz_permutex2var_epi8(after, foldedLo[j], bytes, foldedHi[j]));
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

std::size_t addAvx512Vbmi(ChecksumState& state, const unsigned char* data, std::size_t size,
                          int findByte) {
    if (findByte < 0)
        return addSlices<false>(state, data, size, 0);
    return addSlices<true>(state, data, size, static_cast<unsigned char>(findByte));
}

#else

std::size_t addAvx512Vbmi(ChecksumState& state, const unsigned char* data, std::size_t size,
                          int findByte) {
    return addPortable(state, data, size, findByte);
}

#endif

}  // namespace signedfile::kernels
