#include "platform/text_mode_file.h"

#include <cerrno>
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
        if (c == EOF) break;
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
    if (n == 0 && std::ferror(raw)) return -1;
    return static_cast<ssize_t>(n);
}

ssize_t writeTranslated(void* cookie, const char* buf, size_t size) {
    std::FILE* raw = static_cast<TextCookie*>(cookie)->raw;
    size_t start = 0;
    while (start < size) {
        const void* hit = std::memchr(buf + start, '\n', size - start);
        size_t lf = hit ? static_cast<const char*>(hit) - buf : size;
        if (lf > start && std::fwrite(buf + start, 1, lf - start, raw) != lf - start) return -1;
        if (lf == size) break;
        if (std::fwrite("\r\n", 1, 2, raw) != 2) return -1;
        start = lf + 1;
    }
    // The C library flushes this stream when asked to; pass the flush on, so that a flushed
    // log line really reaches the file.
    if (std::fflush(raw) != 0) return -1;
    return static_cast<ssize_t>(size);
}

int closeTranslated(void* cookie) {
    std::unique_ptr<TextCookie> owned(static_cast<TextCookie*>(cookie));
    return std::fclose(owned->raw) == 0 ? 0 : -1;
}

}  // namespace

std::FILE* openTextFile(const std::string& windowsPath, const char* mode) {
    std::string native = nativePath(windowsPath);
    if (std::strchr(mode, 'b') != nullptr) return std::fopen(native.c_str(), mode);

    std::string rawMode = std::string(mode) + "b";
    std::FILE* raw = std::fopen(native.c_str(), rawMode.c_str());
    if (raw == nullptr) return nullptr;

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

std::optional<std::string> readTextFile(const std::string& windowsPath) {
    std::FILE* f = std::fopen(nativePath(windowsPath).c_str(), "rb");
    if (f == nullptr) return std::nullopt;
    std::string raw;
    char chunk[1 << 16];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) raw.append(chunk, n);
    bool failed = std::ferror(f) != 0;
    int saved = errno;
    std::fclose(f);
    if (failed) {
        errno = saved;
        return std::nullopt;
    }
    return fromTextMode(raw);
}

bool writeTextFile(const std::string& windowsPath, const std::string& text) {
    std::FILE* f = std::fopen(nativePath(windowsPath).c_str(), "wb");
    if (f == nullptr) return false;
    std::string raw = toTextMode(text);
    bool ok = std::fwrite(raw.data(), 1, raw.size(), f) == raw.size();
    int saved = errno;
    if (std::fclose(f) != 0) ok = false;
    else if (!ok) errno = saved;
    return ok;
}

long textFileSize(const std::string& windowsPath) {
    auto text = readTextFile(windowsPath);
    return text ? static_cast<long>(text->size()) : -1;
}

}  // namespace platform
