#include "patcher/replace_text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/native_path.h"

namespace patcher {
namespace {

// Converts LF to CR LF through one buffer, so a large text needs no second full-size copy.
class TranslatingWriter {
  public:
    explicit TranslatingWriter(int fd) : fd_(fd), buffer_(1 << 20) {}

    bool put(std::string_view text) {
        std::size_t start = 0;
        while (start < text.size()) {
            // Room for the whole slice even if every character were a LF.
            std::size_t slice = std::min(text.size() - start, (buffer_.size() - used_) / 2);
            if (slice == 0) {
                if (!flush())
                    return false;
                continue;
            }
            const char* src = text.data() + start;
            const char* end = src + slice;
            char* dst = buffer_.data() + used_;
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
            used_ = static_cast<std::size_t>(dst - buffer_.data());
            start += slice;
        }
        return true;
    }

    bool flush() {
        std::size_t done = 0;
        while (done < used_) {
            ssize_t n = ::write(fd_, buffer_.data() + done, used_ - done);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        used_ = 0;
        return true;
    }

  private:
    int fd_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
};

bool writeTranslated(int fd, std::span<const std::string_view> pieces) {
    TranslatingWriter writer(fd);
    for (std::string_view piece : pieces) {
        if (!writer.put(piece))
            return false;
    }
    return writer.flush();
}

// Where the text really goes: a target reached through a symbolic link is replaced where the
// link points, as writing through the link would do, and the link itself stays.
std::string resolvedTarget(const std::string& target) {
    struct stat link {};
    if (::lstat(target.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
        return target;
    char* real = ::realpath(target.c_str(), nullptr);
    if (real == nullptr)
        return target;  // a dangling link: the rename below replaces the link
    std::string resolved(real);
    std::free(real);
    return resolved;
}

// A temporary name beside the target that stays short whatever the target's name is.
std::string temporaryNameFor(const std::string& target) {
    std::size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    return folder + ".qxpather-XXXXXX";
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

bool replaceTextFile(const std::string& windowsPath, std::span<const std::string_view> pieces) {
    std::string target = resolvedTarget(platform::nativePath(windowsPath));
    // A file that may not be written is not replaced either.
    if (::access(target.c_str(), F_OK) == 0 && ::access(target.c_str(), W_OK) != 0)
        return false;
    std::string temp = temporaryNameFor(target);
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;

    bool ok = writeTranslated(fd, pieces) && ::fchmod(fd, permissionsFor(target)) == 0;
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
