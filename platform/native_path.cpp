/*
 * Copies the path and, on systems other than Windows, replaces each backslash with a slash; on
 * Windows the copy comes back unchanged.
 */
#include "platform/native_path.h"

namespace platform {

std::string nativePath(std::string_view windowsPath) {
    std::string path(windowsPath);
#ifndef _WIN32
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
#endif
    return path;
}

}  // namespace platform
