#include "suite/ktbmain/ktb_installation.h"

#include <unistd.h>
#include <cerrno>
#include <cstdlib>

namespace ktb {

std::string installationRoot() {
    const char* value = std::getenv(kRootVariable);
    std::string root = value != nullptr ? value : "";
    if (root.empty()) {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd) != nullptr)
            root = cwd;
    }
    // "C:\Suite\" and "C:\Suite" are the same root; a bare "/" stays as it is.
    while (root.size() > 1 && (root.back() == '\\' || root.back() == '/'))
        root.pop_back();
    return root;
}

std::string joinPath(const std::string& left, const std::string& right) {
    return left + '\\' + right;
}

int lastErrorNumber() {
    // POSIX keeps the system's last error in errno as well, so both sources are one here.
    return errno;
}

}  // namespace ktb
