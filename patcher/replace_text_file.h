// Writing a configuration in place without ever leaving half of it on disk: the text goes to a
// temporary file beside the target, which then replaces the target in one rename.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace patcher {

// Writes the pieces, one after the other, in text mode (LF as CR LF) over the file at
// `windowsPath`. A new file gets the usual permissions; an existing one keeps its own. Returns
// false with errno set on failure, in which case the target is untouched and no temporary file
// is left behind.
bool replaceTextFile(const std::string& windowsPath, std::span<const std::string_view> pieces);

}  // namespace patcher
