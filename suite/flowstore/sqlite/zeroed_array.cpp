/*
 * Hands out zeroed memory by size: under 2^18 bytes from calloc, otherwise as a private anonymous
 * mapping, whose pages come as zeros. The release must be given the same byte count to choose free
 * or munmap.
 */
#include "suite/flowstore/sqlite/zeroed_array.h"

#include <sys/mman.h>

#include <cstdlib>

namespace flowstore {
namespace {

// Below this, calloc's clearing costs less than a mapping of its own.
constexpr std::size_t kMapped = std::size_t{1} << 18;

}  // namespace

void* allocateZeroed(std::size_t bytes) {
    if (bytes < kMapped) {
        // calloc of zero bytes may return null; one byte keeps null meaning failure.
        void* memory = std::calloc(bytes == 0 ? 1 : bytes, 1);
        if (memory == nullptr)
            throw std::bad_alloc();
        return memory;
    }
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        throw std::bad_alloc();
    return memory;
}

void ZeroedRelease::operator()(void* memory) const {
    if (memory == nullptr)
        return;
    if (bytes < kMapped)
        std::free(memory);
    else
        munmap(memory, bytes);
}

}  // namespace flowstore
