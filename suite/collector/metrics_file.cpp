#include "suite/collector/metrics_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace flowcollect {

// Writes the text to path_ plus ".tmp" and renames that over path_, so a reader sees either the
// old file or the whole new one. On any failure the temporary file is removed and
// std::runtime_error is thrown with the errno text.
void MetricsFile::write(const std::string& text) const {
    // The collector reads only *.prom files: the temporary name is not one.
    const std::string temporary = path_ + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot write " + temporary + ": " + std::strerror(errno));
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        // An interrupted write is retried. A write of zero bytes is reported as ENOSPC, so the
        // loop cannot spin forever.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            ::close(fd);
            ::unlink(temporary.c_str());
            throw std::runtime_error("cannot write " + temporary + ": " + std::strerror(error));
        }
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (std::rename(temporary.c_str(), path_.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw std::runtime_error("cannot replace " + path_ + ": " + std::strerror(error));
    }
}

}  // namespace flowcollect
