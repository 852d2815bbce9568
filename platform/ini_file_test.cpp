/*
 * Checks parseIniText against a table of texts, each with the entries it should give as
 * "section/key=value" strings and the number of its first bad line. Also checks readIniFile on a
 * CR LF file written to disk, and again once that file has been removed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ini_file.h"

namespace {

using platform::IniEntry;

// "section/key=value" per entry, so that a failing case shows the whole result.
std::vector<std::string> flatten(const platform::IniText& ini) {
    std::vector<std::string> out;
    for (const IniEntry& e : ini.entries)
        out.push_back(e.section + "/" + e.key + "=" + e.value);
    return out;
}

// One table row: a label for failures, the input text, the expected flattened entries in order,
// and the expected firstBadLine.
struct Case {
    const char* id;
    std::string text;
    std::vector<std::string> entries;
    int firstBadLine;
};

TEST(IniFile, ReadsEntriesInFileOrder) {
    // A 300-character name, used as a value to show that lines have no length limit.
    const std::string longName(300, 'n');
    const Case cases[] = {
        {"indented",
         "[tcp]\n  21=ftp\n  22=ssh\n[udp]\n\t53=domain\n\t69=tftp\n",
         {"tcp/21=ftp", "tcp/22=ssh", "udp/53=domain", "udp/69=tftp"},
         0},
        {"long-line", "[tcp]\n7000=" + longName + "\n", {"tcp/7000=" + longName}, 0},
        {"long-line-with-equals",
         "[tcp]\n7000=" + longName + "=x=y\n8000=z",
         {"tcp/7000=" + longName + "=x=y", "tcp/8000=z"},
         0},
        {"blanks",
         "[ udp ]\r\n  my key  =  a value ; not a comment  \r\n",
         {"udp/my key=a value ; not a comment"},
         0},
        {"repeated-keys",
         "[tcp]\n22=ssh\n23=\n22=second\n[udp]\n1=a\n[tcp]\n24=x\n",
         {"tcp/22=ssh", "tcp/23=", "tcp/22=second", "udp/1=a", "tcp/24=x"},
         0},
        {"comments", "; a\n# b\n  ; c\n[s]\n#k=v\nk=v # kept\n", {"s/k=v # kept"}, 0},
        {"before-any-section", "\xEF\xBB\xBFk=v\n[s]\n", {"/k=v"}, 0},
        {"bad-lines", "[s]\nno separator\n[open\nk=v\n", {"s/k=v"}, 2},
        {"empty", "", {}, 0},
    };
    for (const Case& c : cases) {
        // Labels every failure in this pass with the case's id.
        SCOPED_TRACE(c.id);
        const platform::IniText ini = platform::parseIniText(c.text);
        EXPECT_EQ(flatten(ini), c.entries);
        EXPECT_EQ(ini.firstBadLine, c.firstBadLine);
    }
}

TEST(IniFile, ReadsAWindowsTextFile) {
    const std::filesystem::path path =
        std::filesystem::path(::testing::TempDir()) / "ini_file_test.ini";
    {
        std::ofstream out(path, std::ios::binary);
        // Written in binary so that the CR LF pairs reach the disk; the blanks around "=" are
        // expected to be trimmed away.
        out << "[messages]\r\nFT_1 = text %s\r\n";
    }
    const auto ini = platform::readIniFile(path.string());
    ASSERT_TRUE(ini.has_value());
    EXPECT_EQ(flatten(*ini), std::vector<std::string>{"messages/FT_1=text %s"});
    std::filesystem::remove(path);

    // Once the file is gone the read fails and gives no value.
    EXPECT_FALSE(platform::readIniFile(path.string()).has_value());
}

}  // namespace
