// The loops behind Checksum::add: a portable one and, where the processor has them, one on
// wide vector instructions. All give the same sum; Checksum picks the fastest available.
#pragma once

#include <cstddef>
#include <cstdint>

namespace signedfile::kernels {

// Running state: the sum so far and the number of significant characters already summed.
struct ChecksumState {
    std::uint32_t sum = 0;
    std::uint32_t count = 0;
};

// P(c) for significant characters, 0 for the others.
std::uint32_t polynomialOf(unsigned char c);

void addPortable(ChecksumState& state, const unsigned char* data, std::size_t size);

// True when this processor runs addVectorised (AVX-512 with byte permutes and compress).
bool vectorisedAvailable();
void addVectorised(ChecksumState& state, const unsigned char* data, std::size_t size);
// The same, also returning the offset of the first `byte` in the data (size when none), so
// that a caller looking for something rare does not read the text a second time.
std::size_t addVectorisedFindingByte(ChecksumState& state, const unsigned char* data,
                                     std::size_t size, unsigned char byte);

}  // namespace signedfile::kernels
