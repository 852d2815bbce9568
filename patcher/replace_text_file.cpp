#include "patcher/replace_text_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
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

constexpr std::string_view kTemporaryPrefix = ".qxpather-";
constexpr std::size_t kTemporaryNameLength = kTemporaryPrefix.size() + 6;

std::string folderOf(const std::string& target) {
    std::size_t slash = target.rfind('/');
    return slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
}

// A temporary name beside the target that stays short whatever the target's name is.
std::string temporaryNameFor(const std::string& target) {
    std::size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    return folder + std::string(kTemporaryPrefix) + "XXXXXX";
}

mode_t permissionsFor(const std::string& target) {
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0)
        return existing.st_mode & 07777;
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Removes the temporary files that killed saves of ours left in the folder. A save holds an
// exclusive lock on its temporary file for as long as it lives, so a file whose lock can be
// taken belongs to a save that is gone. Only regular files of this user with the exact name
// form are considered; nothing is followed through a link.
void removeLeftovers(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name(entry->d_name);
        if (name.size() != kTemporaryNameLength || !name.starts_with(kTemporaryPrefix))
            continue;
        struct stat named {};
        if (::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(named.st_mode) || named.st_uid != ::geteuid())
            continue;
        int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
            opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
            ::unlinkat(dirFd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

// Gives the complete unnamed file a temporary name beside the target, locked as it is already.
bool nameUnnamedFile(int fd, std::string& temp, const std::string& target) {
    const std::string procPath = "/proc/self/fd/" + std::to_string(fd);
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = temporaryNameFor(target);
        unsigned char random[6];
        if (::getentropy(random, sizeof random) != 0)
            return false;
        for (std::size_t i = 0; i < sizeof random; ++i)
            temp[temp.size() - 6 + i] = kLetters[random[i] % (sizeof kLetters - 1)];
        if (::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno == EEXIST)
            continue;
        // Without /proc the descriptor itself can be linked where that is allowed.
        if (::linkat(fd, "", AT_FDCWD, temp.c_str(), AT_EMPTY_PATH) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}

bool writeFile(int fd, std::span<const std::string_view> pieces, const std::string& target) {
    return writeTranslated(fd, pieces) && ::fchmod(fd, permissionsFor(target)) == 0;
}

// The save through an unnamed temporary file: a save killed before the file is complete leaves
// nothing behind. False with errno set when the folder offers no unnamed files or the file
// cannot be named; nothing is left then either.
bool replaceThroughUnnamedFile(const std::string& target, std::span<const std::string_view> pieces,
                               bool& unsupported) {
    int fd = ::open(folderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    unsupported = fd < 0;
    if (fd < 0)
        return false;
    std::string temp;
    bool ok = ::flock(fd, LOCK_EX) == 0 && writeFile(fd, pieces, target);
    bool named = ok && nameUnnamedFile(fd, temp, target);
    if (ok && !named)
        unsupported = true;
    ok = named;
    int saved = errno;
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        saved = errno;
        ::unlink(temp.c_str());
        ok = false;
    }
    ::close(fd);  // the lock goes with it, after the rename
    errno = saved;
    return ok;
}

// The save through a named temporary file, where the folder has no unnamed ones.
bool replaceThroughNamedFile(const std::string& target, std::span<const std::string_view> pieces) {
    std::string temp = temporaryNameFor(target);
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    bool ok = ::flock(fd, LOCK_EX) == 0 && writeFile(fd, pieces, target);
    int saved = errno;
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok)
        ::unlink(temp.c_str());
    ::close(fd);  // held open, and locked, until the rename is done
    errno = saved;
    return ok;
}

}  // namespace

bool replaceTextFile(const std::string& windowsPath, std::span<const std::string_view> pieces) {
    std::string target = resolvedTarget(platform::nativePath(windowsPath));
    // A file that may not be written is not replaced either.
    if (::access(target.c_str(), F_OK) == 0 && ::access(target.c_str(), W_OK) != 0)
        return false;
    removeLeftovers(folderOf(target));
    bool unsupported = false;
    if (replaceThroughUnnamedFile(target, pieces, unsupported))
        return true;
    if (!unsupported)
        return false;
    return replaceThroughNamedFile(target, pieces);
}

}  // namespace patcher
