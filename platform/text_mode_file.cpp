#include "platform/text_mode_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/native_path.h"
#include "platform/text_mode.h"

namespace platform {
namespace {

// State of one translated stream: the binary stream underneath, and a CR read at the end of
// one chunk whose partner LF may start the next.
struct TextCookie {
    std::FILE* raw;
};

ssize_t readTranslated(void* cookie, char* buf, size_t size) {
    std::FILE* raw = static_cast<TextCookie*>(cookie)->raw;
    size_t n = 0;
    while (n < size) {
        int c = getc_unlocked(raw);
        if (c == EOF)
            break;
        if (c == '\r') {
            int next = getc_unlocked(raw);
            if (next == '\n') {
                c = '\n';
            } else if (next != EOF) {
                ungetc(next, raw);
            }
        }
        buf[n++] = static_cast<char>(c);
    }
    if (n == 0 && std::ferror(raw))
        return -1;
    return static_cast<ssize_t>(n);
}

ssize_t writeTranslated(void* cookie, const char* buf, size_t size) {
    std::FILE* raw = static_cast<TextCookie*>(cookie)->raw;
    size_t start = 0;
    while (start < size) {
        const void* hit = std::memchr(buf + start, '\n', size - start);
        size_t lf = hit ? static_cast<const char*>(hit) - buf : size;
        if (lf > start && std::fwrite(buf + start, 1, lf - start, raw) != lf - start)
            return -1;
        if (lf == size)
            break;
        if (std::fwrite("\r\n", 1, 2, raw) != 2)
            return -1;
        start = lf + 1;
    }
    // The C library flushes this stream when asked to; pass the flush on, so that a flushed
    // log line really reaches the file.
    if (std::fflush(raw) != 0)
        return -1;
    return static_cast<ssize_t>(size);
}

int closeTranslated(void* cookie) {
    std::unique_ptr<TextCookie> owned(static_cast<TextCookie*>(cookie));
    return std::fclose(owned->raw) == 0 ? 0 : -1;
}

}  // namespace

std::FILE* openTextFile(const std::string& windowsPath, const char* mode) {
    std::string native = nativePath(windowsPath);
    if (std::strchr(mode, 'b') != nullptr)
        return std::fopen(native.c_str(), mode);

    std::string rawMode = std::string(mode) + "b";
    std::FILE* raw = std::fopen(native.c_str(), rawMode.c_str());
    if (raw == nullptr)
        return nullptr;

    cookie_io_functions_t io{};
    io.read = readTranslated;
    io.write = writeTranslated;
    io.close = closeTranslated;
    auto* cookie = new TextCookie{raw};
    std::FILE* stream = fopencookie(cookie, mode, io);
    if (stream == nullptr) {
        int saved = errno;
        std::fclose(raw);
        delete cookie;
        errno = saved;
    }
    return stream;
}

namespace {

// Drops the CR of every CR LF pair in the n bytes at `data`, which do not end in a CR, and
// returns how many bytes are left.
std::size_t dropCrBeforeLf(char* data, std::size_t n) {
    std::size_t read = 0;
    std::size_t write = 0;
    while (read < n) {
        const void* hit = std::memchr(data + read, '\r', n - read);
        const std::size_t stop = hit ? static_cast<const char*>(hit) - data : n;
        if (write != read)
            std::memmove(data + write, data + read, stop - read);
        write += stop - read;
        read = stop;
        if (read < n) {
            if (data[read + 1] == '\n')
                ++read;  // drop the CR, keep the LF
            data[write++] = data[read++];
        }
    }
    return write;
}

// Gives the pages of a large text's storage to the process in one call, as huge pages where
// the system has them: on virtual machines with shadow page tables a fault on every 4 KiB page
// costs more than reading the file.
void populate(std::string& text) {
    constexpr std::size_t kLarge = 1 << 20;
    constexpr std::uintptr_t kPage = 4096;
    if (text.capacity() < kLarge)
        return;
    const auto start = reinterpret_cast<std::uintptr_t>(text.data());
    const std::uintptr_t first = (start + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t last = (start + text.capacity()) & ~(kPage - 1);
    if (last <= first)
        return;
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#endif
}

// Reads to the end of the file and appends what a text-mode read delivers to `text`. The bytes
// go through a buffer that stays in the processor's cache and are converted there, so the text
// is written once and never zero-filled first.
bool readAllTranslated(int fd, std::string& text) {
    constexpr std::size_t kPiece = 1 << 18;
    const std::unique_ptr<char[]> buffer(new char[kPiece + 1]);
    bool heldCr = false;  // a CR at the end of a piece, whose LF may start the next one
    for (;;) {
        ssize_t n = ::read(fd, buffer.get() + 1, kPiece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        char* piece = buffer.get() + 1;
        std::size_t size = static_cast<std::size_t>(n);
        if (heldCr) {
            *--piece = '\r';
            ++size;
        }
        heldCr = piece[size - 1] == '\r';
        if (heldCr)
            --size;
        text.append(piece, dropCrBeforeLf(piece, size));
    }
    if (heldCr)
        text.push_back('\r');
    return true;
}

std::optional<std::string> readOpenedTextFile(int fd, TextReserve reserve) {
    std::optional<std::string> text(std::in_place);
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        const auto size = static_cast<size_t>(info.st_size);
        text->reserve(reserve == TextReserve::RoomForEdits ? size + size / 16 + 4096 : size);
        populate(*text);
    }
    bool ok = readAllTranslated(fd, *text);
    int saved = errno;
    ::close(fd);
    if (!ok) {
        errno = saved;
        return std::nullopt;
    }
    return text;
}

}  // namespace

std::optional<std::string> readTextFile(const std::string& windowsPath, TextReserve reserve) {
    int fd = ::open(nativePath(windowsPath).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    return readOpenedTextFile(fd, reserve);
}

int openRegularFile(const std::string& nativePath) {
    int fd = ::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat info {};
    int refused = 0;
    if (::fstat(fd, &info) != 0)
        refused = errno;
    else if (!S_ISREG(info.st_mode))
        refused = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    if (refused != 0) {
        ::close(fd);
        errno = refused;
        return -1;
    }
    return fd;
}

std::optional<std::string> readRegularTextFile(const std::string& windowsPath,
                                               TextReserve reserve) {
    int fd = openRegularFile(nativePath(windowsPath));
    if (fd < 0)
        return std::nullopt;
    return readOpenedTextFile(fd, reserve);
}

bool writeTextFile(const std::string& windowsPath, const std::string& text) {
    std::FILE* f = std::fopen(nativePath(windowsPath).c_str(), "wb");
    if (f == nullptr)
        return false;
    std::string raw = toTextMode(text);
    bool ok = std::fwrite(raw.data(), 1, raw.size(), f) == raw.size();
    int saved = errno;
    if (std::fclose(f) != 0)
        ok = false;
    else if (!ok)
        errno = saved;
    return ok;
}

long textFileSize(const std::string& windowsPath) {
    auto text = readTextFile(windowsPath);
    return text ? static_cast<long>(text->size()) : -1;
}

}  // namespace platform
