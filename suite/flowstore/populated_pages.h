// Asks the system to fault in, in one call, the pages of memory about to be written from start
// to end: on this kind of machine a page faulted in on first touch costs as much as a few
// thousand instructions, and the rows of an Internet link's report fill megabytes of vectors
// reserved at their final size.
#pragma once

#include <cstddef>

namespace flowstore {

// The whole pages inside [begin, begin + bytes), when there are enough of them to matter.
// Advice only: where the system cannot, the pages fault in as they are touched.
void populatePages(const void* begin, std::size_t bytes);

// A vector's or string's reserved room, from its end on.
template <typename Container>
void populateReserved(const Container& c) {
    populatePages(c.data() + c.size(), (c.capacity() - c.size()) * sizeof(*c.data()));
}

}  // namespace flowstore
