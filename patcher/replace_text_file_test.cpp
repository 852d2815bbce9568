/*
 * Checks replaceTextFile in a temporary folder from TempDirTest: LF turned into CR LF across
 * pieces, an existing file's permissions kept, errno on failure, long names, writing through a
 * symbolic link, a read-only file left alone, and that neither a killed save nor the leftovers of
 * one remain.
 */
#include "patcher/replace_text_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "patcher/test_files.h"
#include "platform/text_mode.h"

using namespace patcher;

namespace {

class ReplaceTextFileTest : public TempDirTest {
  protected:
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir_))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }
};

}  // namespace

TEST_F(ReplaceTextFileTest, WritesThePiecesInTextMode) {
    std::string big;
    // Every seventh line is a pair of bare LFs; the 200000 lines come to 2114280 bytes, more than
    // the writer's 1 MiB buffer, so the text goes out over several flushes.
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
    // The old text is longer than the new one, so a leftover tail would show if the file were
    // overwritten instead of replaced.
    std::string target = write("cfg.ini", "old contents that are longer than the new ones");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const std::vector<std::string_view> pieces = {"new\n"};
    ASSERT_TRUE(replaceTextFile(target, pieces));
    EXPECT_EQ(read("cfg.ini"), "new\r\n");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // 0640 survives because the existing target's mode is copied onto the temporary file before
    // the rename.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // Nothing else is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(ReplaceTextFileTest, AMissingFolderFailsWithErrno) {
    const std::vector<std::string_view> pieces = {"x"};
    errno = 0;
    // With the folder missing, the unnamed and then the named temporary file both fail to open,
    // and ENOENT from the last attempt is what the caller sees.
    EXPECT_FALSE(replaceTextFile(path("nowhere") + "\\out.ini", pieces));
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(ReplaceTextFileTest, ALongFileNameIsWrittenLikeAShortOne) {
    // Temporary names are the ten-character prefix plus six letters whatever the target is called,
    // so a 250-character name still works.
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
    // The text lands in the file the link points to, and the temporary file is made beside that
    // file, so the link stays a link.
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

// A save killed while it writes (here by the file size limit) leaves the target as it was and
// nothing beside it.
TEST_F(ReplaceTextFileTest, ASaveKilledWhileWritingLeavesNothingBehind) {
    std::string target = write("cfg.ini", "old");
    const std::string big(4 << 20, 'x');
    pid_t child = ::fork();
    if (child == 0) {
        rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        // With a 64 KiB file size limit, writing the 4 MiB text raises SIGXFSZ, which kills the
        // child in the middle of the save.
        rlimit small{1 << 16, 1 << 16};
        ::setrlimit(RLIMIT_FSIZE, &small);
        const std::vector<std::string_view> pieces = {big};
        replaceTextFile(target, pieces);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    // The unnamed temporary file goes away with the killed process, so no name is left beside the
    // target.
    EXPECT_EQ(names(), std::vector<std::string>{"cfg.ini"});
    EXPECT_EQ(read("cfg.ini"), "old");
}

// What killed saves left is removed by the next save; a temporary file that a running save
// holds, a link and names of another form stay.
TEST_F(ReplaceTextFileTest, TheNextSaveRemovesOnlyLeftoversOfDeadSaves) {
    write(".qxpather-Ab12Cd", "left by a killed save");
    write(".qxpather-Live01", "being written");
    write(".qxpather-other-name", "not ours");
    // The link is examined without following it and is not a regular file, so it stays.
    std::filesystem::create_symlink(dir_ / ".qxpather-Live01", dir_ / ".qxpather-Link01");
    int held = ::open(path(".qxpather-Live01").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    // flock locks belong to an open file description, so the save's own open of this file in the
    // same process still finds it locked and keeps it.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    const std::vector<std::string_view> pieces = {"new\n"};
    ASSERT_TRUE(replaceTextFile(path("cfg.ini"), pieces));
    ::close(held);
    EXPECT_EQ(names(), (std::vector<std::string>{".qxpather-Link01", ".qxpather-Live01",
                                                 ".qxpather-other-name", "cfg.ini"}));
    EXPECT_EQ(read("cfg.ini"), "new\r\n");
}
