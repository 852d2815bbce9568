// Writing a configuration in place without ever leaving half of it on disk: the text goes to an
// unnamed temporary file beside the target, which gets a name only when it is complete and then
// replaces the target in one rename. A save killed at any point leaves no partial file; where
// the file system has no unnamed files, a named one is used, and the next save removes what a
// killed save left.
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
