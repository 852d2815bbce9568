#include "patcher/replace_text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/native_path.h"

namespace patcher {
namespace {

// Converts LF to CR LF a slice at a time, so a large text needs no second full-size copy.
bool writeTranslated(int fd, std::string_view text) {
    std::vector<char> buffer(1 << 20);
    std::size_t used = 0;
    auto flush = [&]() {
        std::size_t done = 0;
        while (done < used) {
            ssize_t n = ::write(fd, buffer.data() + done, used - done);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        used = 0;
        return true;
    };
    std::size_t start = 0;
    while (start < text.size()) {
        // Room for a whole slice even if every character were a LF.
        std::size_t slice = std::min(text.size() - start, buffer.size() / 2 - 1);
        const char* src = text.data() + start;
        const char* end = src + slice;
        char* dst = buffer.data() + used;
        while (src < end) {
            const void* hit = std::memchr(src, '\n', static_cast<std::size_t>(end - src));
            const char* lf = hit ? static_cast<const char*>(hit) : end;
            std::memcpy(dst, src, static_cast<std::size_t>(lf - src));
            dst += lf - src;
            if (lf == end)
                break;
            *dst++ = '\r';
            *dst++ = '\n';
            src = lf + 1;
        }
        used = static_cast<std::size_t>(dst - buffer.data());
        start += slice;
        if (!flush())
            return false;
    }
    return flush();
}

mode_t permissionsFor(const std::string& target) {
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0)
        return existing.st_mode & 07777;
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

bool replaceTextFile(const std::string& windowsPath, std::string_view text) {
    std::string target = platform::nativePath(windowsPath);
    std::string temp = target + ".qxtmp-XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;

    bool ok = writeTranslated(fd, text) && ::fchmod(fd, permissionsFor(target)) == 0;
    int saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        errno = saved;
    }
    return ok;
}

}  // namespace patcher
