#include "signedfile/signed_text.h"

#include <fcntl.h>
#include <string.h>  // memmem: glibc's two-way search, linear and fast on long markers
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/native_path.h"
#include "platform/text_mode_file.h"
#include "signedfile/checksum.h"
#include "signedfile/signature_format.h"
#include "signedfile/signature_scan.h"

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
    SignatureScan scan;
    scan.take(text, true);
    return scan.result(crc);
}

int checkSignedFile(const std::string& windowsPath, std::int32_t& crc) {
    errno = 0;
    // A named pipe or a device is refused before it is read: a pipe could block forever.
    const int fd = platform::openRegularFile(platform::nativePath(windowsPath));
    if (fd < 0)
        return errno != 0 ? errno : -1;
    // Read through a buffer that stays in the cache: a mapping or a buffer of the file's size
    // costs a page fault for every page, more than reading and testing the bytes.
    constexpr std::size_t kPieceSize = 1 << 18;
    const int code = checkSignedPieces(
        [fd](char* to, std::size_t room) { return ::read(fd, to, room); }, kPieceSize, crc);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return code;
}

}  // namespace signedfile
