#include "signedfile/signed_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "signedfile/checksum.h"
#include "signedfile/checksum_kernels.h"
#include "signedfile/signature_format.h"
#include "signedfile/signature_scan.h"

using namespace signedfile;

namespace {

int check(std::string_view text) {
    std::int32_t crc = 0;
    return checkSignedText(text, crc);
}

std::string sign(std::string_view text) {
    auto signedText = signText(text);
    EXPECT_TRUE(signedText.has_value());
    return signedText.value_or("");
}

std::string withoutBlock(std::string text) {
    size_t b = text.find(kBeginMarker);
    size_t e = text.find(kEndMarker);
    return text.erase(b, e + kEndMarker.size() - b);
}

std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
        s.replace(at, from.size(), to);
    return s;
}

const std::string kConfig = "# settings\n[main]\nkey = value\n  indented=1\n";

}  // namespace

TEST(SignedText, MarkersDoNotContainEachOther) {
    EXPECT_EQ(kBeginMarker.find(kEndMarker), std::string_view::npos);
    EXPECT_EQ(kEndMarker.find(kBeginMarker), std::string_view::npos);
    EXPECT_EQ(kBeginMarker.back(), '_');
    EXPECT_EQ(kAnchorTag.back(), '=');
}

TEST(SignedText, BlockGoesAfterLeadingHashOnFirstLine) {
    std::string s = sign(kConfig);
    EXPECT_EQ(s, "#" + signatureBlock(checksum(kConfig)) + kConfig.substr(1));
    EXPECT_EQ(withoutBlock(s), kConfig);
    EXPECT_EQ(check(s), kSignatureOk);
}

TEST(SignedText, TextWithoutHashGetsAHashLine) {
    std::string s = sign("key=1\n");
    EXPECT_EQ(s, "#" + signatureBlock(checksum("#\nkey=1\n")) + "\nkey=1\n");
    EXPECT_EQ(check(s), kSignatureOk);
    EXPECT_EQ(check(sign("")), kSignatureOk);
}

TEST(SignedText, BlockGoesAfterAnchorTag) {
    std::string text = "<html><!-- " + std::string(kAnchorTag) + " -->\n<p>x</p>\n";
    std::string s = sign(text);
    size_t tag = s.find(kAnchorTag);
    EXPECT_EQ(s.substr(tag + kAnchorTag.size(), kBeginMarker.size()), kBeginMarker);
    EXPECT_EQ(s.substr(0, 3), "#\n<");
    EXPECT_EQ(check(s), kSignatureOk);

    // A tag at the very start is not a place holder: the block follows the first character.
    std::string atStart = std::string(kAnchorTag) + "x";
    EXPECT_EQ(sign(atStart).substr(0, 1 + kBeginMarker.size()), "#" + std::string(kBeginMarker));
}

TEST(SignedText, SurvivesLineEndsAndBlanks) {
    std::string s = sign(kConfig);
    EXPECT_EQ(check(replaceAll(s, "\n", "\r\n")), kSignatureOk);
    EXPECT_EQ(check(replaceAll(s, "  indented", "\tindented")), kSignatureOk);
    EXPECT_EQ(check(replaceAll(s, "key = value", "key=value")), kSignatureOk);
}

TEST(SignedText, ChangedCharactersFail) {
    std::string s = sign(kConfig);
    EXPECT_EQ(check(replaceAll(s, "value", "valuf")), kSignatureMismatch);
    EXPECT_EQ(check(replaceAll(s, "value", "valu")), kSignatureMismatch);
    // Two neighbours of different parity swapped; neighbours of equal parity at an even count
    // cancel out, whatever the polynomial, since P(c) XOR k and P(c) XOR (k+1) differ in bit 0.
    EXPECT_EQ(check(replaceAll(s, "value", "avlue")), kSignatureMismatch);
    EXPECT_EQ(check(replaceAll(s, "[main]", "[main]x")), kSignatureMismatch);
}

TEST(SignedText, ResigningGivesTheSameBlockAndDropsExtraBlocks) {
    std::string once = sign(kConfig);
    EXPECT_EQ(sign(withoutBlock(once)), once);
    std::string twoBlocks = once + signatureBlock(42) + "\n";
    EXPECT_EQ(check(twoBlocks), kSignatureTwoBlocks);
    std::string resigned = sign(twoBlocks);
    EXPECT_EQ(check(resigned), kSignatureOk);
    EXPECT_EQ(resigned.find(kBeginMarker, resigned.find(kBeginMarker) + 1), std::string::npos);
}

TEST(SignedText, MarkerOrderAndStrayMarkers) {
    std::string endFirst = "#" + std::string(kEndMarker) + "0" + std::string(kBeginMarker);
    EXPECT_EQ(check(endFirst), kSignatureTwoBlocks);

    std::string stray = kConfig + std::string(kEndMarker) + "\n";
    std::string s = sign(stray);  // signed, but can never test well
    EXPECT_EQ(check(s), kSignatureTwoBlocks);

    std::string openOnly = kConfig + std::string(kBeginMarker);
    EXPECT_FALSE(signText(openOnly).has_value());
    EXPECT_EQ(check(openOnly), kSignatureMismatch);
}

TEST(SignedText, NoBlockComparesWithCallersValue) {
    EXPECT_EQ(check(" \n\t\n"), kSignatureOk);
    EXPECT_EQ(check("x"), kSignatureMismatch);
    std::int32_t crc = checksum("x");
    EXPECT_EQ(checkSignedText("x", crc), kSignatureOk);
}

TEST(SignedText, StoredChecksumReadsItsSign) {
    // Find a text whose checksum is negative, so that the minus sign must be read back.
    std::string text = "#a";
    while (checksum(text) >= 0)
        text += "b";
    std::string s = sign(text);
    EXPECT_NE(s.find(std::string(kBeginMarker) + "-"), std::string::npos);
    std::int32_t crc = 0;
    EXPECT_EQ(checkSignedText(s, crc), kSignatureOk);
    EXPECT_EQ(crc, checksum(text));
}

TEST(SignedFile, ReadsFilesAndReportsReadErrors) {
    auto dir = std::filesystem::temp_directory_path() / "qx_signed_file_test";
    std::filesystem::create_directories(dir);
    auto write = [&](const char* name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return dir.string() + "\\" + name;
    };
    std::int32_t crc = 0;
    EXPECT_EQ(checkSignedFile(write("ok.cfg", replaceAll(sign(kConfig), "\n", "\r\n")), crc),
              kSignatureOk);
    crc = 0;
    EXPECT_EQ(checkSignedFile(write("empty.cfg", ""), crc), -1);
    crc = 0;
    EXPECT_EQ(checkSignedFile(dir.string() + "\\missing.cfg", crc), ENOENT);
    std::filesystem::remove_all(dir);
}

// A large file is read in pieces; with each loop, the results are those of the text in
// memory, also when the test decides early and leaves the rest of the file unread, and when a
// marker lies across the boundary of two pieces (at 1 MiB, a boundary for pieces up to 1 MiB).
TEST(SignedFile, LargeFilesTestAsTheirText) {
    auto dir = std::filesystem::temp_directory_path() / "qx_signed_large_file_test";
    std::filesystem::create_directories(dir);
    // kConfig and then lines without hyphens, cut at `size` bytes.
    const auto config = [](std::size_t size) {
        std::string text = kConfig;
        while (text.size() < size)
            text += "key" + std::to_string(text.size()) + " = some value\n";
        return text.substr(0, size);
    };
    // A signed text of more than 9 MiB whose block starts `before` bytes before 1 MiB.
    const auto blockBefore1MiB = [&](std::size_t before) {
        const std::size_t tag = (1u << 20) - before - kAnchorTag.size();
        const std::string text = config(tag) + std::string(kAnchorTag) + "\n" + config(9u << 20);
        const std::string signedText = sign(text);
        EXPECT_EQ(signedText.find(kBeginMarker), (1u << 20) - before);
        return signedText;
    };
    const std::string signedConfig = sign(config(9u << 20));
    struct Case {
        const char* id;
        std::string text;
        int expected;
    };
    const Case cases[] = {
        {"signed", signedConfig, kSignatureOk},
        {"changedAtTheEnd", signedConfig + "x", kSignatureMismatch},
        {"secondBlockEarly", replaceAll(signedConfig, "[main]", signatureBlock(1)),
         kSignatureTwoBlocks},
        {"beginMarkerAcrossPieces", blockBefore1MiB(40), kSignatureOk},
        {"endMarkerAcrossPieces", blockBefore1MiB(kBeginMarker.size() + 40), kSignatureOk},
    };
    for (const Case& c : cases)
        std::ofstream(dir / c.id, std::ios::binary) << c.text;
    const auto chosen = kernels::fastest();
    for (kernels::Kernel loop : {kernels::Kernel::portable, kernels::Kernel::avx2,
                                 kernels::Kernel::avx512, kernels::Kernel::avx512Vbmi}) {
        if (!kernels::available(loop))
            continue;
        kernels::use(loop);
        for (const Case& c : cases) {
            const std::string id = std::string(kernels::nameOf(loop)) + "/" + c.id;
            std::int32_t crc = 0;
            std::int32_t wholeCrc = 0;
            EXPECT_EQ(checkSignedFile(dir.string() + "\\" + c.id, crc), c.expected) << id;
            EXPECT_EQ(checkSignedText(c.text, wholeCrc), c.expected) << id;
            EXPECT_EQ(crc, wholeCrc) << id;
        }
    }
    kernels::use(chosen);
    std::filesystem::remove_all(dir);
}

TEST(SignedText, EveryEarlierBlockIsRemoved) {
    const std::string block = signatureBlock(-42);
    std::string text = "# a" + block + "b\n" + block + block + "c" + block;
    EXPECT_EQ(sign(text), sign("# ab\nc"));
    // A begin marker whose end marker stands only before it cannot be removed.
    EXPECT_FALSE(signText("# " + std::string(kEndMarker) + std::string(kBeginMarker)).has_value());
}

TEST(SignedText, HyphensAndPartialMarkersAreOrdinaryText) {
    const std::string partial(kBeginMarker.substr(0, 40));
    const std::string text = "# ---- rules ----\n" + partial + "\n--" +
                             std::string(kEndMarker.substr(0, 30)) + "\n---\n";
    std::string signedText = sign(text);
    EXPECT_EQ(check(signedText), kSignatureOk);
    EXPECT_EQ(withoutBlock(signedText), text);
    EXPECT_EQ(check(signedText + std::string(kEndMarker)), kSignatureTwoBlocks);
    EXPECT_EQ(check(signedText + "x"), kSignatureMismatch);
}

TEST(SignedText, MarkersAfterTheBlockAreFoundWherever) {
    const std::string block = signatureBlock(7);
    const std::string begin(kBeginMarker);
    const std::string end(kEndMarker);
    struct Case {
        const char* id;
        std::string text;
        int expected;
    };
    const Case cases[] = {
        {"hyphensOnly", "#" + block + "a-b\n--\n" + std::string(300, '-') + "x",
         kSignatureMismatch},
        {"beginFarAfterHyphens", "#" + block + "a-b\n" + std::string(5000, 'y') + begin,
         kSignatureTwoBlocks},
        {"endAfterHyphens", "#" + block + "--\n" + std::string(100, '-') + end,
         kSignatureTwoBlocks},
        // The end marker's last two hyphens begin a begin marker.
        {"beginOverlapsEnd", "#" + block + begin.substr(2) + "\n", kSignatureTwoBlocks},
        {"endBeforeBegin", "#" + end + "1" + begin + "\n", kSignatureTwoBlocks},
    };
    for (const Case& c : cases)
        EXPECT_EQ(check(c.text), c.expected) << c.id;
}

// Whatever the text, a save never writes a file that tests -2 because of the text next to the
// block: the end marker's closing hyphens joining the text that follows, or the text on both
// sides of a removed block joining into a new marker.
TEST(SignedText, TextNextToTheBlockNeverCompletesAnotherMarker) {
    const std::string begin(kBeginMarker);
    const std::string end(kEndMarker);
    const std::string block = signatureBlock(5);
    struct Case {
        const char* id;
        std::string text;
    };
    const Case cases[] = {
        {"beginAfterTwoHyphens", "#" + begin.substr(2) + " comment\n[main]\n"},
        {"beginAfterOneHyphen", "#" + begin.substr(1) + "\n"},
        {"endAfterTwoHyphens", "#" + end.substr(2) + "\n"},
        {"endAfterOneHyphen", "#" + end.substr(1) + "x\n"},
        {"afterAnchorTag", "x\nQXSIGNATUREANCHOR=" + begin.substr(2) + "\n"},
        {"joinedByRemoval", "# " + begin.substr(0, 40) + block + begin.substr(40) + "1" + end},
    };
    for (const Case& c : cases) {
        std::string signedText = sign(c.text);
        EXPECT_EQ(check(signedText), kSignatureOk) << c.id;
        EXPECT_EQ(sign(signedText), signedText) << c.id;  // saved again unchanged
    }
    // Text that joins nothing is written exactly as before: no blank added.
    EXPECT_EQ(withoutBlock(sign("#-4729 x\n")), "#-4729 x\n");
}

// A file is tested through a small buffer: markers, the stored number and the block may be cut
// anywhere between two reads, and the result must be that of the whole text.
TEST(SignedText, TextReadInPiecesTestsAsAWhole) {
    const std::string begin(kBeginMarker);
    const std::string end(kEndMarker);
    const std::string signedConfig = sign(kConfig);
    const std::string texts[] = {
        "",
        "x",
        kConfig,
        signedConfig,
        replaceAll(signedConfig, "\n", "\r\n"),
        signedConfig + "x",
        signedConfig + std::string(300, '-') + end,
        "# a" + signatureBlock(-123456) + "b\n",
        "# a" + begin + "-" + end + "b",
        "# a" + begin + "+77" + std::string(200, ' ') + end,
        "# a" + begin + std::string(500, '7') + end,
        "#" + signatureBlock(7) + begin.substr(2) + "\n",
        "#" + end + "1" + begin + "\n",
        "#" + begin + "1" + begin + "2" + end + "\n",
        kConfig + begin,
        std::string(1000, 'y') + end + std::string(1000, '-'),
    };
    const std::size_t pieces[] = {1, 2, 3, 50, 86, 87, 88, 173, 4096};
    for (std::size_t t = 0; t < std::size(texts); ++t) {
        const std::string& text = texts[t];
        for (std::int32_t expected : {0, checksum(text)}) {
            std::int32_t wholeCrc = expected;
            const int whole = text.empty() ? -1 : checkSignedText(text, wholeCrc);
            for (std::size_t piece : pieces) {
                std::size_t at = 0;
                auto read = [&](char* to, std::size_t room) -> ssize_t {
                    const std::size_t n = std::min({room, piece, text.size() - at});
                    std::memcpy(to, text.data() + at, n);
                    at += n;
                    return static_cast<ssize_t>(n);
                };
                std::int32_t crc = expected;
                EXPECT_EQ(checkSignedPieces(read, piece, crc), whole) << t << "/" << piece;
                EXPECT_EQ(crc, wholeCrc) << t << "/" << piece;
            }
        }
    }
}
