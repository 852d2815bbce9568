#include "suite/flowcollect/heap_room.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace flowcollect {
namespace {

// Pieces, not one block: a block past the mmap threshold would not come from the heap (where
// flowcollect does not mmap, the size does not matter).
constexpr std::size_t kPiece = 16 << 20;
constexpr std::uintptr_t kHugePage = 2 << 20;

// Asks for huge pages for the whole huge pages within a piece, before it is first touched.
// Advice only: where the kernel has none to give, or does not take the advice, the piece
// keeps small pages.
void adviseHugePages(void* piece) {
    const auto begin = (reinterpret_cast<std::uintptr_t>(piece) + kHugePage - 1) & ~(kHugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(piece) + kPiece) & ~(kHugePage - 1);
    if (begin < end)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

void touchHeapRoom(std::size_t bytes) {
    std::vector<void*> pieces;
    for (std::size_t taken = 0; taken < bytes; taken += kPiece) {
        void* piece = std::malloc(kPiece);
        if (!piece)
            break;
        adviseHugePages(piece);
        // Not zeros: malloc and a memset of zeros may become a calloc, which leaves fresh pages
        // untouched. Nor may the compiler drop the writes to memory freed unread.
        std::memset(piece, 1, kPiece);
        asm volatile("" : : "r"(piece) : "memory");
        pieces.push_back(piece);
    }
    for (void* piece : pieces)
        std::free(piece);
}

}  // namespace flowcollect
