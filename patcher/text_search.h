// Substring search in linear time, the one search every operation of the patcher uses.
#pragma once

#include <cstddef>
#include <string_view>

namespace patcher {

// The offset of the first occurrence of `needle` that starts at `from` or later and ends at or
// before `to`, or -1. Offsets beyond the text are clamped; an empty needle is found at `from`
// when `from` lies inside [0, min(to, text size)].
long findText(std::string_view text, std::size_t from, std::size_t to, std::string_view needle);

}  // namespace patcher
