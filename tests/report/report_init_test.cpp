// Initialisation of the report service: through the service configurator, and through the
// library's factory as a runner's configurator calls it.
#include <ace/DLL.h>
#include <ace/Service_Object.h>
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "suite/ktbmain/ktb_exceptions.h"
#include "suite/qxreportscommon/report_registry.h"
#include "tests/report/report_installation.h"

namespace fs = std::filesystem;
using namespace reporttest;

namespace {

using Factory = ACE_Service_Object* (*)(ACE_Service_Object_Exterminator*);

// Each test starts from a freshly signed template, a reports.ini with both keys, the report
// library opened through ACE_DLL with its factory looked up, and a recorder attached to the
// logger.
class ReportInitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        writeSignedTemplate(keywordTemplate());
        writeConfig("topcount = 10\ntemplate = templates\\poly_view.html\n");
        // ACE_DLL::open returns 0 on success.
        ASSERT_EQ(library.open(QX_REPORT_LIBRARY), 0);
        factory = reinterpret_cast<Factory>(library.symbol("_make_PolyviewService"));
        ASSERT_NE(factory, nullptr);
        KTB_Log_Msg::instance()->add_listener(log);
    }
    // Detaches this test's recorder, so the logger singleton stops feeding it once the fixture is
    // gone.
    void TearDown() override { KTB_Log_Msg::instance()->remove_listener(log); }

    // Creates the service and runs init with these arguments; the thrown text, or "" when
    // init returned 0.
    std::string initWith(std::vector<std::string> words) {
        // The factory fills this slot, and the service is destroyed through it rather than by
        // delete.
        ACE_Service_Object_Exterminator deleter = nullptr;
        ACE_Service_Object* service = factory(&deleter);
        EXPECT_NE(service, nullptr);
        EXPECT_NE(deleter, nullptr);
        // argv points into the strings of `words`, which is taken by value so data() gives
        // writable char*; the null entry closes the array as a C main's argv does.
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        std::string thrown;
        try {
            // A throw skips this expectation and leaves its message in `thrown`; a nonzero return
            // without a throw fails here and still returns "".
            EXPECT_EQ(service->init(static_cast<int>(words.size()), argv.data()), 0);
        } catch (const KTB_BadServiceInitializationException& e) {
            thrown = e.message();
        }
        // The service is destroyed on both paths, so each call leaves nothing registered.
        deleter(service);
        return thrown;
    }

    ACE_DLL library;
    Factory factory = nullptr;
    std::shared_ptr<LogRecorder> log = std::make_shared<LogRecorder>();
};

// Creating the service registers poly_view and deleting it unregisters it, so registration follows
// the object's lifetime even with no deleter slot.
TEST_F(ReportInitTest, FactoryWithoutDeleterSlotStillCreatesTheService) {
    ACE_Service_Object* service = factory(nullptr);
    ASSERT_NE(service, nullptr);
    EXPECT_NE(qxreports::ReportRegistry::instance().find("poly_view"), nullptr);
    delete service;
    EXPECT_EQ(qxreports::ReportRegistry::instance().find("poly_view"), nullptr);
}

// The option is rejected by the task module, which logs first; the service then logs its own
// record, tagged with the init prefix and the service's source file.
TEST_F(ReportInitTest, TaskModuleFailureIsLoggedAndThrownWithoutTheReport) {
    ServiceConfiguration containers;
    ASSERT_EQ(containers.load(ServiceConfiguration::allContainers()), 0);
    const char* text = "Poly-View report: the task module could not be initialised.";
    EXPECT_EQ(initWith({"not-an-option"}), text);
    // The task module says what was wrong; the service adds its message; the report never ran.
    ASSERT_EQ(log->records.size(), 2u);
    const KTB_Log_Record& record = log->records[1];
    EXPECT_EQ(record.priority, LM_ERROR);
    EXPECT_EQ(record.status, -1);
    EXPECT_EQ(fs::path(record.file).filename(), "polyview_service.cpp");
    EXPECT_EQ(record.text, std::string("Pol-y-view::init | ") + text + "\n");
}

// A missing configuration file gives two records: the framework's, naming the path with errno
// ENOENT, then the report's message with no prefix.
TEST_F(ReportInitTest, FrameworkFailureIsLoggedAndThrownOnce) {
    ServiceConfiguration containers;
    ASSERT_EQ(containers.load(ServiceConfiguration::allContainers()), 0);
    const char* text = "Poly-View report: the report framework could not be initialised.";
    EXPECT_EQ(initWith({"--config=" + suitePath("config\\missing.ini")}), text);
    ASSERT_EQ(log->records.size(), 2u);
    EXPECT_EQ(log->records[0].text, "BaseReport::init | poly_view: cannot read the configuration " +
                                        suitePath("config\\missing.ini") + "\n");
    EXPECT_EQ(log->records[0].error, ENOENT);
    const KTB_Log_Record& record = log->records[1];
    EXPECT_EQ(record.status, -1);
    EXPECT_EQ(fs::path(record.file).filename(), "polyview_report.cpp");
    EXPECT_EQ(record.text, std::string(text) + "\n");
}

// Messages containing "%%" and "%s" are thrown and logged exactly as written in the language file,
// so a message without an argument never passes through printf-style formatting.
TEST_F(ReportInitTest, MessagesWithoutArgumentAreUsedAsTheyStand) {
    ServiceConfiguration containers;
    ASSERT_EQ(containers.load(ServiceConfiguration::allContainers()), 0);
    writeFile(root() / "config" / "lang" / "percent.ini",
              "[messages]\nFT_PV00001 = Framework 100%% down (%s)\n"
              "FT_PV00003 = Task 50%% down (%s)\n");
    KTB_Log_Msg::instance()->set_language_file(suitePath("config\\lang\\percent.ini"));
    // The destructor sets en.ini back even if an ASSERT leaves the test early, so later tests see
    // the usual messages.
    struct RestoreLanguage {
        ~RestoreLanguage() {
            KTB_Log_Msg::instance()->set_language_file(suitePath("config\\lang\\en.ini"));
        }
    } restore;
    const struct {
        const char* id;
        std::string argument;
        const char* text;
        const char* logged;
    } cases[] = {
        {"task.module", "not-an-option", "Task 50%% down (%s)",
         "Pol-y-view::init | Task 50%% down (%s)\n"},
        {"framework", "--config=" + suitePath("config\\missing.ini"), "Framework 100%% down (%s)",
         "Framework 100%% down (%s)\n"},
    };
    for (const auto& c : cases) {
        log->records.clear();
        EXPECT_EQ(initWith({c.argument}), c.text) << c.id;
        ASSERT_FALSE(log->records.empty()) << c.id;
        EXPECT_EQ(log->records.back().text, c.logged) << c.id;
    }
}

// A missing key is thrown but never logged; with neither key present topcount is named, and keys
// under another section do not count for [poly_view].
TEST_F(ReportInitTest, MissingConfigurationKeyIsThrownNotLogged) {
    ServiceConfiguration containers;
    ASSERT_EQ(containers.load(ServiceConfiguration::allContainers()), 0);
    const struct {
        const char* id;
        const char* lines;
        const char* thrown;
    } cases[] = {
        {"no.topcount", "template = x.html\n",
         "Report configuration: the key topcount is missing."},
        {"neither", "", "Report configuration: the key topcount is missing."},
        {"no.template", "topcount = 5\n", "Report configuration: the key template is missing."},
        {"other.section", "[other]\ntopcount = 5\ntemplate = x.html\n",
         "Report configuration: the key topcount is missing."},
    };
    for (const auto& c : cases) {
        writeConfig(c.lines);
        log->records.clear();
        EXPECT_EQ(initWith({}), c.thrown) << c.id;
        EXPECT_TRUE(log->records.empty()) << c.id;
    }
}

// Destination hosts are the only container left out; init names it and stops there, so only one
// record is logged and nothing about later containers.
TEST_F(ReportInitTest, MissingContainerIsNamedAndStopsTheLookups) {
    ServiceConfiguration containers;
    ASSERT_EQ(
        containers.load({ServiceConfiguration::container("VolumeBySourceHost", "source.csv"),
                         ServiceConfiguration::container("VolumeByProtocol", "proto.csv"),
                         ServiceConfiguration::container("VolumeByServices", "services.csv")}),
        0);
    const char* text =
        "Poly-View report: the data container service VolumeByDestinationHost is not loaded.";
    EXPECT_EQ(initWith({}), text);
    ASSERT_EQ(log->records.size(), 1u);
    EXPECT_EQ(log->records[0].priority, LM_ERROR);
    EXPECT_EQ(log->records[0].status, -1);
    EXPECT_EQ(fs::path(log->records[0].file).filename(), "polyview_report.cpp");
    EXPECT_EQ(log->records[0].text, std::string(text) + "\n");
}

// With no container loaded at all, the first one named is VolumeBySourceHost.
TEST_F(ReportInitTest, NoContainerAtAllNamesTheFirst) {
    EXPECT_EQ(initWith({}),
              "Poly-View report: the data container service VolumeBySourceHost is not loaded.");
}

// Through svc.conf the init exception passes out of process_file to the caller, and afterwards
// poly_view is not registered.
TEST_F(ReportInitTest, ServiceConfiguratorPassesTheFailureToTheRunner) {
    ServiceConfiguration services;
    std::vector<std::string> directives = ServiceConfiguration::allContainers();
    directives.push_back(
        ServiceConfiguration::report("--config=" + suitePath("config\\missing.ini")));
    try {
#if defined(__SANITIZE_ADDRESS__)
        // ACE's configuration parser drops the records of a directive whose init throws;
        // those allocations are ACE's, not the report's.
        __lsan::ScopedDisabler aceUnwinding;
#endif
        services.load(directives);
        ADD_FAILURE() << "no exception";
    } catch (const KTB_BadServiceInitializationException& e) {
        EXPECT_EQ(e.message(), "Poly-View report: the report framework could not be initialised.");
    }
    EXPECT_EQ(qxreports::ReportRegistry::instance().find("poly_view"), nullptr);
}

}  // namespace
