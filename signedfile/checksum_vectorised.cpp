// The checksum on AVX-512 (with VBMI and VBMI2), chosen at run time.
//
// Each 64-byte slice is handled in three steps. The significant characters are packed to the
// front (compress), so the k of the i-th packed character is simply count + i. The 32-bit
// terms P(c) XOR k are then summed one byte plane at a time: XOR works bytewise, so
//   sum of (P(c) XOR k) = sum over planes j of 2^(8j) * sum of (byte j of P(c) XOR byte j of k),
// and each plane of P(c) is a 128-entry byte table lookup (vpermi2b), each plane sum a SAD.
#include <immintrin.h>

#include <array>

#include "signedfile/checksum_kernels.h"

namespace signedfile::kernels {

#if defined(__x86_64__) && defined(__GNUC__)

#define QX_VECTOR_TARGET \
    __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi2,popcnt")))

bool vectorisedAvailable() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}

namespace {

// Byte plane j of P(c) for c = 0..127, as two 64-byte halves per plane.
struct PlaneTables {
    alignas(64) std::array<std::array<unsigned char, 128>, 4> plane{};
};

PlaneTables makePlaneTables() {
    PlaneTables t;
    for (unsigned c = 0; c < 128; ++c) {
        std::uint32_t p = polynomialOf(static_cast<unsigned char>(c));
        for (unsigned j = 0; j < 4; ++j) t.plane[j][c] = static_cast<unsigned char>(p >> (8 * j));
    }
    return t;
}

const PlaneTables kPlanes = makePlaneTables();

}  // namespace

QX_VECTOR_TARGET
void addVectorised(ChecksumState& state, const unsigned char* data, std::size_t size) {
    alignas(64) static constexpr std::array<unsigned char, 64> kIota = [] {
        std::array<unsigned char, 64> a{};
        for (unsigned i = 0; i < 64; ++i) a[i] = static_cast<unsigned char>(i);
        return a;
    }();
    const __m512i iota = _mm512_load_si512(kIota.data());
    const __m512i blank = _mm512_set1_epi8(32);
    const __m512i zero = _mm512_setzero_si512();
    __m512i lo[4];
    __m512i hi[4];
    __m512i acc[4];
    for (int j = 0; j < 4; ++j) {
        lo[j] = _mm512_load_si512(kPlanes.plane[j].data());
        hi[j] = _mm512_load_si512(kPlanes.plane[j].data() + 64);
        acc[j] = zero;
    }

    std::uint32_t k = state.count;
    for (std::size_t at = 0; at < size; at += 64) {
        const std::size_t n = size - at < 64 ? size - at : 64;
        const __mmask64 inText = _bzhi_u64(~0ULL, static_cast<unsigned>(n));
        const __m512i bytes = _mm512_maskz_loadu_epi8(inText, data + at);
        // Signed compare: bytes of 128 and more are negative and do not count.
        const __mmask64 significant = _mm512_mask_cmpgt_epi8_mask(inText, bytes, blank);
        const unsigned count = static_cast<unsigned>(_mm_popcnt_u64(significant));
        if (count == 0) continue;
        const __mmask64 used = _bzhi_u64(~0ULL, count);
        const __m512i packed = _mm512_maskz_compress_epi8(significant, bytes);

        // k = count + i: the low byte wraps at most once within 64 lanes, and from that lane on
        // the upper three bytes are those of (k >> 8) + 1.
        const unsigned low = k & 0xFFu;
        const __mmask64 carry = 256 - low < 64 ? ~0ULL << (256 - low) : 0;
        const std::uint32_t high = k >> 8;
        const std::uint32_t highCarried = high + 1;
        __m512i kPlane[4];
        kPlane[0] = _mm512_add_epi8(iota, _mm512_set1_epi8(static_cast<char>(low)));
        for (int j = 1; j < 4; ++j) {
            kPlane[j] = _mm512_mask_blend_epi8(
                carry, _mm512_set1_epi8(static_cast<char>(high >> (8 * (j - 1)))),
                _mm512_set1_epi8(static_cast<char>(highCarried >> (8 * (j - 1)))));
        }
        for (int j = 0; j < 4; ++j) {
            const __m512i p = _mm512_permutex2var_epi8(lo[j], packed, hi[j]);
            const __m512i term = _mm512_maskz_mov_epi8(used, _mm512_xor_si512(p, kPlane[j]));
            acc[j] = _mm512_add_epi64(acc[j], _mm512_sad_epu8(term, zero));
        }
        k += count;
    }

    std::uint32_t sum = state.sum;
    for (int j = 0; j < 4; ++j) {
        alignas(64) std::uint64_t lanes[8];
        _mm512_store_si512(lanes, acc[j]);
        std::uint64_t plane = 0;
        for (std::uint64_t lane : lanes) plane += lane;
        sum += static_cast<std::uint32_t>(plane) << (8 * j);
    }
    state.sum = sum;
    state.count = k;
}

#else

bool vectorisedAvailable() { return false; }
void addVectorised(ChecksumState& state, const unsigned char* data, std::size_t size) {
    addPortable(state, data, size);
}

#endif

}  // namespace signedfile::kernels
