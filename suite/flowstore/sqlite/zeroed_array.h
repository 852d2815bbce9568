// Arrays of sums that start as zeros and of which a pass may touch only a part: large ones are
// mapped from the system as fresh pages, never written until used. calloc does not promise
// that: once glibc has let a large block go, it hands later ones of that size out of its heap
// and clears them, which writes (and faults in) every page.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace flowstore {

// Gives back what allocateZeroed() gave, of that size in bytes.
struct ZeroedRelease {
    std::size_t bytes = 0;
    void operator()(void* memory) const;
};

// `bytes` of zeros; throws std::bad_alloc when the system has no room.
void* allocateZeroed(std::size_t bytes);

template <typename T>
using ZeroedArray = std::unique_ptr<T[], ZeroedRelease>;

// `count` zero-initialized elements of a type for which all bits zero is a zero value.
template <typename T>
ZeroedArray<T> zeroedArray(std::size_t count) {
    if (count > static_cast<std::size_t>(-1) / sizeof(T))
        throw std::bad_alloc();
    const std::size_t bytes = count * sizeof(T);
    return ZeroedArray<T>(static_cast<T*>(allocateZeroed(bytes)), ZeroedRelease{bytes});
}

}  // namespace flowstore
