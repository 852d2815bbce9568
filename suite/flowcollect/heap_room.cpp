#include "suite/flowcollect/heap_room.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace flowcollect {
namespace {

// Pieces, not one block: a block past the mmap threshold would not come from the heap (where
// flowcollect does not mmap, the size does not matter).
constexpr std::size_t kPiece = 16 << 20;

}  // namespace

void touchHeapRoom(std::size_t bytes) {
    std::vector<void*> pieces;
    for (std::size_t taken = 0; taken < bytes; taken += kPiece) {
        void* piece = std::malloc(kPiece);
        if (!piece)
            break;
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
