/*
 * Pre-faults the pages of a buffer about to be written, through madvise, and skips buffers under
 * 64 KiB.
 */
#include "suite/flowstore/populated_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace flowstore {
namespace {

// Below this, the faults cost less than the call.
constexpr std::size_t kWorthIt = std::size_t{64} << 10;

}  // namespace

void populatePages(const void* begin, std::size_t bytes) {
    if (bytes < kWorthIt)
        return;
    static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    // Only whole pages are advised: the start rounds up and the end down, so with 4096-byte pages
    // [100, 9000) advises [4096, 8192).
    const auto from = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) / page * page;
    const auto to = (reinterpret_cast<std::uintptr_t>(begin) + bytes) / page * page;
    if (from < to)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

}  // namespace flowstore
