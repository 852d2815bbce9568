// The loops behind Checksum: a portable one and, where the processor has them, ones on wide
// vector instructions. All give the same sum; Checksum picks the fastest available.
#pragma once

#include <cstddef>
#include <cstdint>

namespace signedfile::kernels {

// P(c) = kP3*c^3 + kP2*c^2 + kP1*c + kP0 in 32-bit arithmetic.
inline constexpr std::uint32_t kP3 = 0x9E3779B1u;
inline constexpr std::uint32_t kP2 = 0x85EBCA77u;
inline constexpr std::uint32_t kP1 = 0xC2B2AE3Du;
inline constexpr std::uint32_t kP0 = 0x27D4EB2Fu;

// Running state: the sum so far and the number of significant characters already summed.
struct ChecksumState {
    std::uint32_t sum = 0;
    std::uint32_t count = 0;
};

enum class Kernel {
    portable,
    avx2,        // 32-bit lanes: P(c) by multiplication
    avx512,      // AVX-512 VBMI/VBMI2: packed characters, byte-plane table lookups
    avx512Vbmi,  // AVX-512 VBMI without VBMI2: byte-plane lookups, counts by prefix sums
};

bool available(Kernel kernel);
// The loop Checksum uses: the fastest one available, unless use() chose another.
Kernel fastest();
// Makes Checksum use `kernel`, which must be available, from now on: for benchmarks that time
// every loop through the whole signed-file test.
void use(Kernel kernel);
// "portable", "avx2", "avx512", "avx512-vbmi".
const char* nameOf(Kernel kernel);

// P(c) for significant characters, 0 for the others.
std::uint32_t polynomialOf(unsigned char c);

// Each adds `size` bytes to the state and returns the offset of the first byte equal to
// `findByte` (size when there is none, or when findByte is negative), so that a caller
// looking for something rare does not read the text a second time.
std::size_t addPortable(ChecksumState& state, const unsigned char* data, std::size_t size,
                        int findByte = -1);
std::size_t addAvx2(ChecksumState& state, const unsigned char* data, std::size_t size,
                    int findByte = -1);
std::size_t addAvx512(ChecksumState& state, const unsigned char* data, std::size_t size,
                      int findByte = -1);
std::size_t addAvx512Vbmi(ChecksumState& state, const unsigned char* data, std::size_t size,
                          int findByte = -1);

std::size_t add(Kernel kernel, ChecksumState& state, const unsigned char* data, std::size_t size,
                int findByte = -1);

}  // namespace signedfile::kernels
