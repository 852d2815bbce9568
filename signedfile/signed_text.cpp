#include "signedfile/signed_text.h"

#include <cerrno>
#include <cstdio>
#include <new>

#include "platform/native_path.h"
#include "signedfile/checksum.h"
#include "signedfile/signature_format.h"

namespace signedfile {
namespace {

constexpr auto npos = std::string_view::npos;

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

// Removes every earlier block; false when a begin marker has no end marker after it.
bool removeBlocks(std::string& text) {
    size_t from = 0;
    for (;;) {
        size_t begin = text.find(kBeginMarker, from);
        if (begin == std::string::npos) return true;
        size_t end = text.find(kEndMarker, begin + 1);
        if (end == std::string::npos) return false;
        text.erase(begin, end + kEndMarker.size() - begin);
        from = begin;
    }
}

}  // namespace

std::string signatureBlock(std::int32_t crc) {
    std::string block(kBeginMarker);
    block += std::to_string(crc);
    block += kEndMarker;
    return block;
}

std::optional<std::string> signText(std::string_view original) {
    std::string text(original);
    if (!removeBlocks(text)) return std::nullopt;

    size_t tag = text.find(kAnchorTag);
    bool afterTag = tag != std::string::npos && tag >= 1;
    if (text.empty() || text[0] != '#') {
        text.insert(0, "#\n");
        if (afterTag) tag += 2;
    }
    size_t at = afterTag ? tag + kAnchorTag.size() : 1;
    text.insert(at, signatureBlock(checksum(text)));
    return text;
}

int checkSignedText(std::string_view text, std::int32_t& crc) {
    size_t begin = text.find(kBeginMarker);
    size_t end = text.find(kEndMarker);
    std::int32_t stored = crc;
    Checksum sum;
    if (begin != npos && end != npos) {
        if (text.find(kBeginMarker, end + 1) != npos || text.find(kEndMarker, end + 1) != npos) {
            return kSignatureTwoBlocks;
        }
        stored = readStoredChecksum(text, begin + kBeginMarker.size());
        sum.add(text.substr(0, begin));
        sum.add(text.substr(end + kEndMarker.size()));
    } else {
        sum.add(text);
    }
    crc = sum.value();
    return crc == stored ? kSignatureOk : kSignatureMismatch;
}

int checkSignedFile(const std::string& windowsPath, std::int32_t& crc) {
    errno = 0;
    std::FILE* f = std::fopen(platform::nativePath(windowsPath).c_str(), "rb");
    if (f == nullptr) return errno != 0 ? errno : -1;

    std::string text;
    try {
        // Size first, so a large file is read straight into one buffer.
        if (std::fseek(f, 0, SEEK_END) == 0) {
            long size = std::ftell(f);
            std::rewind(f);
            if (size > 0) {
                text.resize(static_cast<size_t>(size));
                text.resize(std::fread(text.data(), 1, text.size(), f));
            }
        }
        char chunk[1 << 16];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
    } catch (const std::bad_alloc&) {
        std::fclose(f);
        return kSignatureNoMemory;
    }
    int readError = std::ferror(f) ? errno : 0;
    std::fclose(f);
    if (text.empty()) return readError != 0 ? readError : -1;
    return checkSignedText(text, crc);
}

}  // namespace signedfile
