// Signing and testing texts and files with a signature block: the begin marker, the checksum
// of the rest of the text in signed decimal, the end marker. The patcher signs what it saves and
// tests what it opens; the report tests its template.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace signedfile {

// Result codes of the tests.
inline constexpr int kSignatureOk = 0;
inline constexpr int kSignatureMismatch = -1;   // wrong checksum, or no complete block
inline constexpr int kSignatureTwoBlocks = -2;  // markers again after the first end marker
inline constexpr int kSignatureNoMemory = 32000;

// The block for a checksum: begin marker, "%ld" of the checksum, end marker.
std::string signatureBlock(std::int32_t crc);

// The signed copy of `text`: earlier blocks removed, "#\n" put in front unless the text starts
// with '#', and the block placed after the anchor tag (when it stands at offset 1 or more) or
// after the first character. nullopt when a begin marker has no end marker after it.
std::optional<std::string> signText(std::string_view text);

// The signed copy of a text as pieces to be written one after the other, for writers that
// stream a large text instead of building the copy. The pieces refer to the original text
// (which must outlive them) or to this object.
class SignedPieces {
  public:
    // nullopt when a begin marker has no end marker after it, as for signText.
    static std::optional<SignedPieces> of(std::string_view text);

    // The signed copy is the concatenation of these, in order.
    std::vector<std::string_view> pieces() const;
    std::size_t size() const;

  private:
    SignedPieces() = default;

    std::string_view original_;
    std::string withoutBlocks_;  // the text without its earlier blocks, when it had any
    bool hadBlocks_ = false;
    std::string_view prefix_;  // "#\n" for a text that does not start with '#'
    std::size_t at_ = 0;       // where the block goes in prefix + text
    std::string block_;
};

// Tests a text. `crc` comes in as the value expected of a text without a block (callers pass
// 0) and goes out as the computed checksum.
int checkSignedText(std::string_view text, std::int32_t& crc);

// Tests a file read without translation (carriage returns do not count, so the result is that
// of a text-mode read). When nothing can be read: the system error number, or -1 without one.
int checkSignedFile(const std::string& windowsPath, std::int32_t& crc);

}  // namespace signedfile
