// Fuzz target: the signed-file test on any text, the checksum loops agreeing on it, and signing:
// a signed copy tests 0 and signs again to itself.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "signedfile/checksum.h"
#include "signedfile/checksum_kernels.h"
#include "signedfile/signature_format.h"
#include "signedfile/signed_text.h"

using namespace signedfile;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // Every loop gives the same sum and finds the same first hyphen, whatever the split.
    kernels::ChecksumState portable;
    const std::size_t hyphen = kernels::addPortable(portable, data, size, '-');
    for (kernels::Kernel kernel :
         {kernels::Kernel::avx2, kernels::Kernel::avx512, kernels::Kernel::avx512Vbmi}) {
        if (!kernels::available(kernel))
            continue;
        kernels::ChecksumState whole, split;
        FUZZ_CHECK(kernels::add(kernel, whole, data, size, '-') == hyphen, "hyphen offsets differ");
        const std::size_t half = size / 2;
        kernels::add(kernel, split, data, half);
        kernels::add(kernel, split, data + half, size - half);
        FUZZ_CHECK(whole.sum == portable.sum && whole.count == portable.count, "sums differ");
        FUZZ_CHECK(split.sum == portable.sum && split.count == portable.count, "split sums differ");
    }
    FUZZ_CHECK(static_cast<std::uint32_t>(checksum(text)) == portable.sum, "checksum differs");

    std::int32_t crc = 0;
    const int code = checkSignedText(text, crc);
    FUZZ_CHECK(code == kSignatureOk || code == kSignatureMismatch || code == kSignatureTwoBlocks,
               "unknown test result");

    const auto signedText = signText(text);
    if (!signedText)
        return 0;
    // A text with an end marker of its own is signed but tests -2, as it always has.
    const bool strayEnd = signedText->find(kEndMarker) != signedText->rfind(kEndMarker);
    std::int32_t signedCrc = 0;
    const int signedCode = checkSignedText(*signedText, signedCrc);
    FUZZ_CHECK(signedCode == (strayEnd ? kSignatureTwoBlocks : kSignatureOk),
               "a signed copy does not test well");
    if (!strayEnd) {
        // Signed again, the text keeps its checksum (a tag at the very start may move the
        // block behind it, since the first signing put a line in front of the tag).
        const auto again = signText(*signedText);
        std::int32_t againCrc = 0;
        FUZZ_CHECK(
            again && checkSignedText(*again, againCrc) == kSignatureOk && againCrc == signedCrc,
            "signing a signed copy changes its checksum");
    }
    return 0;
}
