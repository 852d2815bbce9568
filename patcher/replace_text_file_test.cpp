#include "patcher/replace_text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "patcher/test_files.h"
#include "platform/text_mode.h"

using namespace patcher;

namespace {

class ReplaceTextFileTest : public TempDirTest {};

}  // namespace

TEST_F(ReplaceTextFileTest, WritesThePiecesInTextMode) {
    std::string big;
    for (int i = 0; i < 200000; ++i)
        big += i % 7 ? "key = value\n" : "\n\n";
    const std::vector<std::string_view> pieces = {"#", "", "a\nb", "\n", big, "tail"};
    std::string whole;
    for (std::string_view piece : pieces)
        whole += piece;

    ASSERT_TRUE(replaceTextFile(path("out.ini"), pieces));
    EXPECT_EQ(read("out.ini"), platform::toTextMode(whole));
}

TEST_F(ReplaceTextFileTest, ReplacesAnExistingFileAndKeepsItsPermissions) {
    std::string target = write("cfg.ini", "old contents that are longer than the new ones");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const std::vector<std::string_view> pieces = {"new\n"};
    ASSERT_TRUE(replaceTextFile(target, pieces));
    EXPECT_EQ(read("cfg.ini"), "new\r\n");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // Nothing else is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(ReplaceTextFileTest, AMissingFolderFailsWithErrno) {
    const std::vector<std::string_view> pieces = {"x"};
    errno = 0;
    EXPECT_FALSE(replaceTextFile(path("nowhere") + "\\out.ini", pieces));
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(ReplaceTextFileTest, ALongFileNameIsWrittenLikeAShortOne) {
    const std::string name(250, 'n');
    const std::vector<std::string_view> pieces = {"a\n"};
    ASSERT_TRUE(replaceTextFile(path(name), pieces));
    EXPECT_EQ(read(name), "a\r\n");
}

TEST_F(ReplaceTextFileTest, WritesThroughASymbolicLink) {
    std::filesystem::create_directory(dir_ / "real");
    write("real/cfg.ini", "old\r\n");
    std::filesystem::create_symlink(dir_ / "real" / "cfg.ini", dir_ / "link.ini");
    const std::vector<std::string_view> pieces = {"new\n"};
    ASSERT_TRUE(replaceTextFile(path("link.ini"), pieces));
    EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "link.ini"));
    EXPECT_EQ(read("real/cfg.ini"), "new\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ / "real"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(ReplaceTextFileTest, AFileThatMayNotBeWrittenStaysAsItIs) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser may write any file";
    std::string target = write("locked.ini", "old");
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    const std::vector<std::string_view> pieces = {"new"};
    errno = 0;
    EXPECT_FALSE(replaceTextFile(target, pieces));
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(read("locked.ini"), "old");
}
