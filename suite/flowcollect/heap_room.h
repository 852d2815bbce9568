// Heap room taken and touched once, at the start, and given back to the allocator, which keeps
// it (flowcollect_main.cpp keeps freed memory below its trim threshold): the pairing's table
// grows to about a hundred megabytes within the first seconds of a high rate, and each of its
// pages touched for the first time was a page fault in the receiving thread, then most busy.
// The room is asked for in huge pages: the table's slots and entries are reached at random,
// one lookup a record, and with small pages most lookups also missed the address cache (TLB).
#pragma once

#include <cstddef>

namespace flowcollect {

// Touches about `bytes` of the calling thread's heap, in pieces the heap serves, and frees
// them.
void touchHeapRoom(std::size_t bytes);

}  // namespace flowcollect
