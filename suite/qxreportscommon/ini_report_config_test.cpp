/*
 * Writes INI texts to a temporary file and checks what IniReportConfig::load accepts and what
 * getString then returns.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "suite/qxreportscommon/ini_report_config.h"

namespace {

std::filesystem::path writeConfig(const std::string& text) {
    // The process id in the name keeps concurrently running test processes apart; binary mode
    // keeps the CRLF line ends as written.
    const auto path = std::filesystem::temp_directory_path() /
                      ("qxreports_config_" + std::to_string(::getpid()) + ".ini");
    std::ofstream out(path, std::ios::binary);
    out << text;
    return path;
}

TEST(IniReportConfig, ReadsIndentedKeysAndLongValues) {
    const std::string longPath = "templates\\" + std::string(300, 'p') + ".html";
    // CRLF lines, a ';' comment, keys indented with blanks or a tab, a value over 300 characters,
    // and topcount given twice.
    const auto path = writeConfig(
        "; reports\r\n[poly_view]\r\n  title = Poly-View\r\n"
        "\ttopcount = 10\r\n  template = " +
        longPath + "\r\n  topcount = 5\r\n");
    qxreports::IniReportConfig config;
    ASSERT_TRUE(config.load(path.string()));
    std::string value;
    EXPECT_EQ(config.getString("poly_view", "title", value), 0);
    EXPECT_EQ(value, "Poly-View");
    EXPECT_EQ(config.getString("poly_view", "template", value), 0);
    EXPECT_EQ(value, longPath);
    // A key given twice takes its last value.
    EXPECT_EQ(config.getString("poly_view", "topcount", value), 0);
    EXPECT_EQ(value, "5");
    // A section that is not in the file gives -1.
    EXPECT_EQ(config.getString("other", "title", value), -1);
    std::filesystem::remove(path);
}

TEST(IniReportConfig, RefusesAFileThatIsNoIniFile) {
    // The third line has no '=' and makes the whole file fail.
    const auto path = writeConfig("[poly_view]\ntopcount = 10\nno separator here\n");
    qxreports::IniReportConfig config;
    EXPECT_FALSE(config.load(path.string()));
    std::filesystem::remove(path);
    // Once the file is removed it cannot be read, which also fails.
    EXPECT_FALSE(config.load(path.string()));
}

}  // namespace
