#include "patcher/load_text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/native_path.h"

namespace patcher {
namespace {

// Reads to the end of the file, growing `text` past its expected size if the file grew.
bool readAll(int fd, std::string& text) {
    std::size_t used = 0;
    for (;;) {
        if (used == text.size())
            text.resize(text.size() + (1 << 16));
        ssize_t n = ::read(fd, text.data() + used, text.size() - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        used += static_cast<std::size_t>(n);
    }
    text.resize(used);
    return true;
}

// CR LF to LF in place; a CR without LF after it stays.
void compactLineEnds(std::string& text) {
    char* data = text.data();
    const std::size_t size = text.size();
    const void* first = std::memchr(data, '\r', size);
    if (first == nullptr)
        return;
    std::size_t read = static_cast<const char*>(first) - data;
    std::size_t write = read;
    while (read < size) {
        // data[read] is a CR.
        if (read + 1 < size && data[read + 1] == '\n')
            ++read;  // drop the CR, keep the LF
        data[write++] = data[read++];
        const void* next = std::memchr(data + read, '\r', size - read);
        std::size_t stop = next ? static_cast<const char*>(next) - data : size;
        std::memmove(data + write, data + read, stop - read);
        write += stop - read;
        read = stop;
    }
    text.resize(write);
}

}  // namespace

std::optional<std::string> loadTextFile(const std::string& windowsPath) {
    int fd = ::open(platform::nativePath(windowsPath).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> text(std::in_place);
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        const auto size = static_cast<std::size_t>(info.st_size);
        text->reserve(size + size / 16 + 4096);
        text->resize(size);
    }
    bool ok = readAll(fd, *text);
    int saved = errno;
    ::close(fd);
    if (!ok) {
        errno = saved;
        return std::nullopt;
    }
    compactLineEnds(*text);
    return text;
}

}  // namespace patcher
