#include "signedfile/signed_text.h"

#include <fcntl.h>
#include <string.h>  // memmem: glibc's two-way search, linear and fast on long markers
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/native_path.h"
#include "platform/text_mode_file.h"
#include "signedfile/checksum.h"
#include "signedfile/signature_format.h"

namespace signedfile {
namespace {

constexpr auto npos = std::string_view::npos;

// The first occurrence of `needle` at `from` or later.
std::size_t findFrom(std::string_view text, std::string_view needle, std::size_t from) {
    if (from > text.size())
        return npos;
    const void* hit = memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
    return hit == nullptr ? npos : static_cast<const char*>(hit) - text.data();
}

// The first begin marker and the first end marker, found in one pass over the text (both
// start with a hyphen) that stops as soon as both are known.
struct FirstMarkers {
    size_t begin = npos;
    size_t end = npos;
};

// The first position at or after `from` where a begin or an end marker starts.
size_t findAnyMarker(std::string_view text, size_t from) {
    while (from < text.size()) {
        const void* hit = std::memchr(text.data() + from, '-', text.size() - from);
        if (hit == nullptr)
            return npos;
        size_t at = static_cast<const char*>(hit) - text.data();
        std::string_view rest = text.substr(at);
        if (rest.starts_with(kBeginMarker) || rest.starts_with(kEndMarker))
            return at;
        from = at + 1;
    }
    return npos;
}

FirstMarkers findFirstMarkers(std::string_view text) {
    FirstMarkers found;
    for (size_t at = findAnyMarker(text, 0); at != npos; at = findAnyMarker(text, at + 1)) {
        size_t& first = text.substr(at).starts_with(kBeginMarker) ? found.begin : found.end;
        if (first == npos)
            first = at;
        if (found.begin != npos && found.end != npos)
            break;
    }
    return found;
}

// The number written right after the begin marker: an optional sign and digits, in 32-bit
// arithmetic like the checksum it is compared with; no digit reads as 0.
std::int32_t readStoredChecksum(std::string_view text, size_t at) {
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
        negative = text[at] == '-';
        ++at;
    }
    std::uint32_t value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        value = value * 10u + static_cast<std::uint32_t>(text[at] - '0');
        ++at;
    }
    return static_cast<std::int32_t>(negative ? 0u - value : value);
}

// The text without its earlier blocks, each taken from a begin marker to the first end marker
// after it; false when a begin marker has no end marker after it. Copies only when there is
// a block to remove.
bool removeBlocks(std::string_view text, std::string& storage, std::string_view& cleaned) {
    size_t begin = findFrom(text, kBeginMarker, 0);
    if (begin == npos) {
        cleaned = text;
        return true;
    }
    storage.reserve(text.size());
    size_t kept = 0;
    while (begin != npos) {
        size_t end = findFrom(text, kEndMarker, begin + 1);
        if (end == npos)
            return false;
        storage.append(text, kept, begin - kept);
        kept = end + kEndMarker.size();
        begin = findFrom(text, kBeginMarker, kept);
    }
    storage.append(text, kept);
    cleaned = storage;
    return true;
}

// removeBlocks until no begin marker is left: text on both sides of a removed block can join
// into a new begin marker, which would stand after the new block and make the file test -2.
bool removeAllBlocks(std::string_view text, std::string& storage, std::string_view& cleaned) {
    if (!removeBlocks(text, storage, cleaned))
        return false;
    while (cleaned.data() == storage.data() && findFrom(cleaned, kBeginMarker, 0) != npos) {
        std::string again;
        if (!removeBlocks(cleaned, again, cleaned))
            return false;
        storage = std::move(again);
        cleaned = storage;
    }
    return true;
}

// True when the text that follows the block would join the end marker's closing hyphens into
// another marker (a first line "#-4729-..." does), which the test takes for a second block.
bool joinsEndMarker(std::string_view following) {
    std::string window(kEndMarker);
    window.append(following.substr(0, kBeginMarker.size()));
    return findAnyMarker(window, 1) < kEndMarker.size();
}

// The bytes of a file read without translation, through a read-only mapping when it can be
// made; nullopt with errno set when the file cannot be opened.
class FileBytes {
  public:
    explicit FileBytes(const std::string& nativePath) {
        // A named pipe or a device is refused before it is read: a pipe could block forever.
        fd_ = platform::openRegularFile(nativePath);
        if (fd_ < 0)
            return;
        struct stat info {};
        if (::fstat(fd_, &info) == 0 && info.st_size > 0) {
            size_ = static_cast<size_t>(info.st_size);
            void* map = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd_, 0);
            if (map != MAP_FAILED)
                map_ = map;
        }
    }
    ~FileBytes() {
        if (map_ != nullptr)
            ::munmap(map_, size_);
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    bool opened() const { return fd_ >= 0; }
    bool mapped() const { return map_ != nullptr; }
    std::string_view view() const { return {static_cast<const char*>(map_), size_}; }
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
    void* map_ = nullptr;
    size_t size_ = 0;
};

}  // namespace

std::string signatureBlock(std::int32_t crc) {
    std::string block(kBeginMarker);
    block += std::to_string(crc);
    block += kEndMarker;
    return block;
}

std::optional<SignedPieces> SignedPieces::of(std::string_view original) {
    SignedPieces signedText;
    signedText.original_ = original;
    std::string_view cleaned;
    if (!removeAllBlocks(original, signedText.withoutBlocks_, cleaned))
        return std::nullopt;
    signedText.hadBlocks_ = cleaned.data() != original.data();

    // The prepared text is the prefix followed by the cleaned text; the block goes in at `at_`.
    size_t tag = findFrom(cleaned, kAnchorTag, 0);
    bool afterTag = tag != npos && tag >= 1;
    signedText.prefix_ = cleaned.empty() || cleaned[0] != '#' ? "#\n" : "";
    signedText.at_ = afterTag ? signedText.prefix_.size() + tag + kAnchorTag.size() : 1;

    Checksum sum;
    sum.add(signedText.prefix_);
    sum.add(cleaned);
    signedText.block_ = signatureBlock(sum.value());
    // A blank does not count, so it keeps such text apart without changing the checksum.
    std::string_view following;  // a prefix ends in a line end: nothing joins then
    if (afterTag)
        following = cleaned.substr(tag + kAnchorTag.size());
    else if (signedText.prefix_.empty())
        following = cleaned.substr(1);
    if (joinsEndMarker(following))
        signedText.block_ += ' ';
    return signedText;
}

std::vector<std::string_view> SignedPieces::pieces() const {
    const std::string_view cleaned = hadBlocks_ ? std::string_view(withoutBlocks_) : original_;
    const size_t head = prefix_.size();
    std::vector<std::string_view> result;
    // prefix + cleaned, split at `at_` for the block.
    if (at_ <= head) {
        result = {prefix_.substr(0, at_), block_, prefix_.substr(at_), cleaned};
    } else {
        result = {prefix_, cleaned.substr(0, at_ - head), block_, cleaned.substr(at_ - head)};
    }
    return result;
}

std::size_t SignedPieces::size() const {
    size_t total = 0;
    for (std::string_view piece : pieces())
        total += piece.size();
    return total;
}

std::optional<std::string> signText(std::string_view original) {
    auto signedText = SignedPieces::of(original);
    if (!signedText)
        return std::nullopt;
    std::string result;
    result.reserve(signedText->size());
    for (std::string_view piece : signedText->pieces())
        result += piece;
    return result;
}

int checkSignedText(std::string_view text, std::int32_t& crc) {
    const FirstMarkers markers = findFirstMarkers(text);
    std::int32_t stored = crc;
    Checksum sum;
    if (markers.begin == npos || markers.end == npos) {
        sum.add(text);
    } else {
        // Two blocks, or markers in the wrong order: a marker starts after the first end's
        // first character. The part after the block is searched while it is summed: only a
        // hyphen there can start a marker.
        const size_t afterBlock = markers.end + kEndMarker.size();
        if (markers.begin > markers.end ||
            findAnyMarker(text.substr(0, afterBlock + kBeginMarker.size()), markers.end + 1) !=
                npos) {
            return kSignatureTwoBlocks;
        }
        sum.add(text.substr(0, markers.begin));
        size_t hyphen = sum.addFindingByte(text.substr(afterBlock), '-');
        if (hyphen != npos && findAnyMarker(text, afterBlock + hyphen) != npos) {
            return kSignatureTwoBlocks;
        }
        stored = readStoredChecksum(text, markers.begin + kBeginMarker.size());
    }
    crc = sum.value();
    return crc == stored ? kSignatureOk : kSignatureMismatch;
}

int checkSignedFile(const std::string& windowsPath, std::int32_t& crc) {
    errno = 0;
    FileBytes file(platform::nativePath(windowsPath));
    if (!file.opened())
        return errno != 0 ? errno : -1;
    if (file.mapped())
        return checkSignedText(file.view(), crc);

    // Empty, or not mappable: read it.
    std::string text;
    int readError = 0;
    try {
        char chunk[1 << 16];
        for (;;) {
            ssize_t n = ::read(file.fd(), chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                readError = errno;
            if (n <= 0)
                break;
            text.append(chunk, static_cast<size_t>(n));
        }
    } catch (const std::bad_alloc&) {
        return kSignatureNoMemory;
    }
    if (text.empty())
        return readError != 0 ? readError : -1;
    return checkSignedText(text, crc);
}

}  // namespace signedfile
