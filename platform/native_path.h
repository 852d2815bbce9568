// Paths in this system are built and shown the Windows way (joined with a backslash). This is
// the one place where such a path becomes the path the operating system opens.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The path to hand to the operating system for a path built with backslashes.
std::string nativePath(std::string_view windowsPath);

}  // namespace platform
