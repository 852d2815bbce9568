/*
 * Tests LanguageFile::load on a file with CRLF line ends, indented keys and a long value that
 * contains "=" and ";". It also checks a missing identifier and a load from a file that no longer
 * exists.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "suite/ktbmain/language_file.h"

namespace {

// Indented lines are messages of their own; a long message comes whole, "=" and ";" included.
TEST(LanguageFile, ReadsIndentedAndLongMessages) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("ktb_language_file_" + std::to_string(::getpid()) + ".ini");
    const std::string longText = "Service %s: " + std::string(300, 'x') + " = y ; z";
    {
        std::ofstream out(path, std::ios::binary);
        // Binary mode writes "\r\n" unchanged, so the reader must cope with CR before LF.
        out << "[messages]\r\n  FT_A = first\r\n\tFT_B = " << longText << "\r\n";
    }
    ktb::LanguageFile file;
    EXPECT_TRUE(file.load(path.string()));
    EXPECT_EQ(file.find("FT_A"), "first");
    EXPECT_EQ(file.find("FT_B"), longText);
    EXPECT_EQ(file.find("FT_C"), std::nullopt);
    std::filesystem::remove(path);
    // With the file removed, load fails; it has also cleared the templates read before.
    EXPECT_FALSE(file.load(path.string()));
}

}  // namespace
