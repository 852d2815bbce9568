#include "signedfile/signature_scan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "signedfile/signature_format.h"
#include "signedfile/signed_text.h"

namespace signedfile {
namespace {

constexpr auto npos = std::string_view::npos;

static_assert(SignatureScan::kHeldBack + 1 == std::max(kBeginMarker.size(), kEndMarker.size()));

enum Wanted { kBegin = 1, kEnd = 2, kAny = kBegin | kEnd };

struct Marker {
    std::size_t at = npos;
    bool begin = false;
};

// The first marker of a wanted kind that starts in [from, limit) and lies wholly inside the
// window. Both markers start with a hyphen, so only hyphens are looked at.
Marker findMarker(std::string_view window, std::size_t from, std::size_t limit, int wanted) {
    while (from < limit) {
        const void* hit = std::memchr(window.data() + from, '-', limit - from);
        if (hit == nullptr)
            break;
        const std::size_t at =
            static_cast<std::size_t>(static_cast<const char*>(hit) - window.data());
        const std::string_view rest = window.substr(at);
        if ((wanted & kBegin) && rest.starts_with(kBeginMarker))
            return {at, true};
        if ((wanted & kEnd) && rest.starts_with(kEndMarker))
            return {at, false};
        from = at + 1;
    }
    return {};
}

}  // namespace

// The number after the begin marker: an optional sign and digits, in 32-bit arithmetic like the
// checksum it is compared with; no digit reads as 0. It ends at the end marker at the latest.
void SignatureScan::readStoredDigits(std::string_view window, std::size_t upTo) {
    std::size_t at = std::max(digitsAt_, base_) - base_;
    const std::size_t stop = std::min(upTo, window.size());
    for (; !digitsDone_ && at < stop; ++at) {
        const char c = window[at];
        if (!signRead_ && (c == '-' || c == '+')) {
            negative_ = c == '-';
            signRead_ = true;
            continue;
        }
        signRead_ = true;
        if (c < '0' || c > '9') {
            digitsDone_ = true;
            break;
        }
        stored_ = stored_ * 10u + static_cast<std::uint32_t>(c - '0');
    }
    digitsAt_ = base_ + at;
}

std::size_t SignatureScan::take(std::string_view window, bool last) {
    const std::size_t limit = last                        ? window.size()
                              : window.size() > kHeldBack ? window.size() - kHeldBack
                                                          : 0;
    std::size_t from = 0;
    while (from < limit && phase_ != Phase::twoBlocks) {
        switch (phase_) {
            case Phase::searching: {
                const Marker marker = findMarker(window, from, limit, kAny);
                const std::size_t stop = marker.at == npos ? limit : marker.at;
                all_.add(window.substr(from, stop - from));
                from = stop;
                if (marker.at == npos)
                    break;
                if (marker.begin) {
                    withoutBlock_ = all_;
                    digitsAt_ = base_ + marker.at + kBeginMarker.size();
                    digitsDone_ = false;
                    phase_ = Phase::inBlock;
                } else {
                    phase_ = Phase::endFirst;
                }
                break;
            }
            case Phase::endFirst: {
                if (findMarker(window, from, limit, kBegin).at != npos) {
                    phase_ = Phase::twoBlocks;
                    break;
                }
                all_.add(window.substr(from, limit - from));
                from = limit;
                break;
            }
            case Phase::inBlock: {
                const Marker end = findMarker(window, from, limit, kEnd);
                const std::size_t stop = end.at == npos ? limit : end.at;
                all_.add(window.substr(from, stop - from));
                readStoredDigits(window, end.at == npos ? window.size() : end.at + 2);
                from = stop;
                if (end.at != npos) {
                    afterBlock_ = base_ + end.at + kEndMarker.size();
                    from = end.at + 1;
                    phase_ = Phase::afterBlock;
                }
                break;
            }
            case Phase::afterBlock: {
                // Any marker after the first character of the end marker makes a second block.
                // Up to the end of the block it is looked for directly; after it, only from the
                // first hyphen, which the checksum finds as it goes.
                const std::size_t summed =
                    std::clamp(afterBlock_ - std::min(afterBlock_, base_), from, limit);
                if (findMarker(window, from, summed, kAny).at != npos) {
                    phase_ = Phase::twoBlocks;
                    break;
                }
                const std::size_t hyphen =
                    withoutBlock_.addFindingByte(window.substr(summed, limit - summed), '-');
                if (hyphen != npos && findMarker(window, summed + hyphen, limit, kAny).at != npos)
                    phase_ = Phase::twoBlocks;
                from = limit;
                break;
            }
            case Phase::twoBlocks:
                break;
        }
    }
    base_ += limit;
    return limit;
}

int SignatureScan::result(std::int32_t& crc) const {
    switch (phase_) {
        case Phase::twoBlocks:
            return kSignatureTwoBlocks;
        case Phase::afterBlock: {
            crc = withoutBlock_.value();
            const std::uint32_t stored = negative_ ? 0u - stored_ : stored_;
            return crc == static_cast<std::int32_t>(stored) ? kSignatureOk : kSignatureMismatch;
        }
        case Phase::searching:
        case Phase::inBlock:
        case Phase::endFirst:
            break;
    }
    // No complete block: the caller's value is what the text is compared with.
    const std::int32_t expected = crc;
    crc = all_.value();
    return crc == expected ? kSignatureOk : kSignatureMismatch;
}

int checkSignedPieces(const std::function<ssize_t(char* to, std::size_t room)>& read,
                      std::size_t pieceSize, std::int32_t& crc) {
    std::vector<char> buffer;
    try {
        buffer.resize(pieceSize + SignatureScan::kHeldBack);
    } catch (const std::bad_alloc&) {
        return kSignatureNoMemory;
    }
    SignatureScan scan;
    std::size_t held = 0;  // bytes at the front of the buffer that the scan has not consumed
    std::size_t total = 0;
    int readError = 0;
    for (;;) {
        ssize_t n = read(buffer.data() + held, buffer.size() - held);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            readError = errno;
        const bool last = n <= 0;
        if (n > 0) {
            held += static_cast<std::size_t>(n);
            total += static_cast<std::size_t>(n);
        }
        const std::size_t consumed = scan.take(std::string_view(buffer.data(), held), last);
        held -= consumed;
        std::memmove(buffer.data(), buffer.data() + consumed, held);
        if (last || scan.decided())
            break;
    }
    if (total == 0)
        return readError != 0 ? readError : -1;
    return scan.result(crc);
}

}  // namespace signedfile
