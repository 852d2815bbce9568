/*
 * Tests the logger singleton. A conditional_set position reaches only the next record, listeners
 * see records only while added, the layout string is checked, and language templates are read from
 * a temporary INI file.
 */
#include "suite/ktbmain/ktb_log_msg.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

class Recorder : public KTB_Log_Listener {
  public:
    void record(const KTB_Log_Record& r) override { records.push_back(r); }
    std::vector<KTB_Log_Record> records;
};

TEST(KTBLogMsg, ConditionalSetAppliesToTheNextRecordOnly) {
    auto recorder = std::make_shared<Recorder>();
    KTB_Log_Msg* log = KTB_Log_Msg::instance();
    log->add_listener(recorder);
    // Applies to the LM_ERROR record below, not to the LM_INFO one after it.
    log->conditional_set("report.cpp", 42, -1, 2);
    log->log(LM_ERROR, "%s\n", "first");
    log->log(LM_INFO, "second %d", 2);
    log->remove_listener(recorder);
    // Written after removal, so the recorder must hold exactly two records.
    log->log(LM_INFO, "not seen");

    ASSERT_EQ(recorder->records.size(), 2u);
    const KTB_Log_Record& first = recorder->records[0];
    EXPECT_EQ(first.priority, LM_ERROR);
    EXPECT_EQ(first.file, "report.cpp");
    EXPECT_EQ(first.line, 42);
    EXPECT_EQ(first.status, -1);
    EXPECT_EQ(first.error, 2);
    EXPECT_EQ(first.text, "first\n");
    // The text already ends in a newline, so layout adds none.
    EXPECT_EQ(KTB_Log_Msg::layout(first), "LM_ERROR report.cpp:42 status -1 error 2: first\n");

    const KTB_Log_Record& second = recorder->records[1];
    EXPECT_EQ(second.file, "");
    EXPECT_EQ(second.error, 0);
    // Without a position, layout leaves out the file, status and error part.
    EXPECT_EQ(KTB_Log_Msg::layout(second), "LM_INFO: second 2\n");
}

TEST(KTBLogMsg, LanguageTemplatesComeFromTheFileOrAreTheIdentifier) {
    // The process id in the directory name keeps concurrent test runs apart.
    auto dir = std::filesystem::temp_directory_path() / ("ktb_lang_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        std::ofstream out(dir / "en.ini");
        // FT_B sits in [other], which the language file ignores, so its lookup falls back to the
        // identifier.
        out << "; messages of the test\n[messages]\nFT_A = Service %s is missing\n"
               "[other]\nFT_B = elsewhere\n";
    }
    KTB_Log_Msg* log = KTB_Log_Msg::instance();
    // The singleton is shared by the whole test binary; this call loads the file straight away.
    log->set_language_file((dir / "en.ini").string());
    EXPECT_EQ(log->get_lang_template("FT_A", 1), "Service %s is missing");
    EXPECT_EQ(log->get_lang_template("FT_B", 1), "FT_B");
    std::filesystem::remove_all(dir);
}

}  // namespace
