// The template's signature check before each page.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/text_mode.h"
#include "platform/text_mode_file.h"
#include "signedfile/signature_format.h"
#include "signedfile/signed_text.h"
#include "suite/qxreportscommon/abstract_report.h"
#include "suite/qxreportscommon/qx_exceptions.h"
#include "suite/qxreportscommon/report_registry.h"
#include "tests/report/report_installation.h"

namespace fs = std::filesystem;
using namespace reporttest;

namespace {

// The filter set once in SetUp. Every request made by the fixture's tests uses this one period.
constexpr const char* kQuery = "period_from=20240101000000&period_to=20240102000000";

// What may become of a signed template on disk before a request.
struct Case {
    const char* id;
    std::string (*change)(const std::string& signedText);
    bool passes;
};

std::string unchanged(const std::string& t) {
    return t;
}
std::string toLf(const std::string& t) {
    // Whitespace-only variants such as this one are expected to pass. Only the significant
    // characters are expected to count toward the signature.
    return platform::fromTextMode(t);
}
std::string toCrLf(const std::string& t) {
    // Normalising to LF first keeps existing CR LF endings from gaining a second CR.
    return platform::toTextMode(platform::fromTextMode(t));
}
std::string reindented(const std::string& t) {
    std::string out;
    for (char c : t) {
        out += c;
        if (c == '\n')
            out += "    \t";
    }
    return out;
}
std::string significantChanged(const std::string& t) {
    std::string out = t;
    // Turns "<h1>" into "<p1>", a single significant character. The text must contain "<h1>".
    out[out.find("<h1>") + 1] = 'p';
    return out;
}
std::string noBlock(const std::string& t) {
    std::string out = t;
    // Removes everything from the start of the begin marker to the end of the end marker. The
    // characters around the block stay.
    size_t begin = out.find(signedfile::kBeginMarker);
    size_t end = out.find(signedfile::kEndMarker) + signedfile::kEndMarker.size();
    return out.erase(begin, end - begin);
}
std::string twoBlocks(const std::string& t) {
    size_t begin = t.find(signedfile::kBeginMarker);
    size_t end = t.find(signedfile::kEndMarker) + signedfile::kEndMarker.size();
    // A second copy of the same block is appended at the end of the text.
    return t + t.substr(begin, end - begin);
}
std::string markersSwapped(const std::string& t) {
    // Both markers are present but in the wrong order: the end marker comes first, after a '#',
    // and the begin marker last, followed by "0".
    return "#" + std::string(signedfile::kEndMarker) + "\n" + noBlock(t) +
           std::string(signedfile::kBeginMarker) + "0";
}
std::string empty(const std::string&) {
    // An empty file is a failure case, unlike the whitespace-only file that passes in
    // TemplateWithoutSignificantCharactersPassesWithoutBlock.
    return "";
}

// SetUp loads the services and sets the filter once, so each test only rewrites the template and
// calls process.
class ReportTemplateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(root() / "output");
        writeConfig("topcount = 10\ntemplate = templates\\poly_view.html\n");
        writeSignedTemplate(keywordTemplate());
        std::vector<std::string> directives = ServiceConfiguration::allContainers();
        directives.push_back(ServiceConfiguration::report());
        ASSERT_EQ(services.load(directives), 0);
        report = qxreports::ReportRegistry::instance().find("poly_view");
        ASSERT_NE(report, nullptr);
        ASSERT_EQ(report->set_filter_cgi(kQuery), 0);
        KTB_Log_Msg::instance()->add_listener(log);
    }
    void TearDown() override { KTB_Log_Msg::instance()->remove_listener(log); }

    // The text thrown by process, or "" when it returned 0.
    std::string processThrown() {
        try {
            // A process that returns without throwing must return 0. Any other exception type
            // passes straight through to gtest.
            EXPECT_EQ(report->process(), 0);
            return "";
        } catch (const QXFileCrcFailed& e) {
            return e.message();
        }
    }

    ServiceConfiguration services;
    AbstractReport* report = nullptr;
    std::shared_ptr<LogRecorder> log = std::make_shared<LogRecorder>();
};

TEST_F(ReportTemplateTest, SignatureDecidesWhetherThePageIsWritten) {
    const std::string path = root() / "templates" / "poly_view.html";
    // The signed text is read once, and every case writes its own variant of it over the template.
    const std::string signedOnDisk = readFile(path);
    const std::string failure =
        "The file " + suitePath("templates\\poly_view.html") + " does not match its signature.";
    const Case cases[] = {
        {"as.signed", unchanged, true},
        {"line.ends.lf", toLf, true},
        {"line.ends.crlf", toCrLf, true},
        {"reindented", reindented, true},
        {"significant.character.changed", significantChanged, false},
        {"no.block", noBlock, false},
        {"two.blocks", twoBlocks, false},
        {"markers.swapped", markersSwapped, false},
        {"empty.file", empty, false},
    };
    for (const Case& c : cases) {
        // Removing the page first makes the existence check below reflect this case only.
        fs::remove(root() / "output" / "poly_view.html");
        writeFile(path, c.change(signedOnDisk));
        log->records.clear();
        EXPECT_EQ(processThrown(), c.passes ? "" : failure) << c.id;
        EXPECT_EQ(fs::exists(root() / "output" / "poly_view.html"), c.passes) << c.id;
        // A signature failure is thrown, never logged, so the log stays empty in both outcomes.
        EXPECT_TRUE(log->records.empty()) << c.id;
    }
}

// The page is filled from the text whose signature was checked: an unsigned template that
// replaces the checked one while the report runs (here when it takes its first result) does
// not reach the page.
TEST(ReportTemplateReplaced, PageComesFromTheCheckedText) {
    fs::create_directories(root() / "output");
    fs::remove(root() / "output" / "poly_view.html");
    writeConfig("topcount = 10\ntemplate = templates\\poly_view.html\n");
    writeSignedTemplate("checked\n" + keywordTemplate());
    const fs::path unsignedTemplate = root() / "data" / "replacement.html";
    writeFile(unsignedTemplate, "replaced\n" + keywordTemplate());
    const fs::path templateFile = root() / "templates" / "poly_view.html";

    std::vector<std::string> directives = ServiceConfiguration::allContainers();
    // When this container finishes its result, it copies the unsigned file over the checked
    // template, partway through process.
    directives[0] = ServiceConfiguration::container(
        "VolumeBySourceHost", "source.csv",
        "--finish-copy=" + unsignedTemplate.string() + " --finish-target=" + templateFile.string());
    directives.push_back(ServiceConfiguration::report());
    ServiceConfiguration services;
    ASSERT_EQ(services.load(directives), 0);
    AbstractReport* report = qxreports::ReportRegistry::instance().find("poly_view");
    ASSERT_NE(report, nullptr);
    ASSERT_EQ(report->set_filter_cgi(kQuery), 0);

    EXPECT_EQ(report->process(), 0);
    // Without this check the test would also pass if the copy had never happened.
    EXPECT_EQ(readFile(templateFile).rfind("replaced\n", 0), 0u) << "the template was not replaced";
    std::string page = platform::readTextFile(suitePath("output\\poly_view.html")).value_or("");
    // The page's first line comes from the text read before the copy.
    EXPECT_EQ(page.substr(0, page.find('\n') + 1), "checked\n");
}

TEST_F(ReportTemplateTest, MissingTemplateNamesItsFullPath) {
    fs::remove(root() / "templates" / "poly_view.html");
    // A missing template gives the same message as a mismatch and names the full path.
    EXPECT_EQ(processThrown(), "The file " + suitePath("templates\\poly_view.html") +
                                   " does not match its signature.");
}

TEST_F(ReportTemplateTest, TemplateWithoutSignificantCharactersPassesWithoutBlock) {
    // Only whitespace and line ends, with no signature block, and process still writes the page.
    writeFile(root() / "templates" / "poly_view.html", " \r\n\t\n");
    EXPECT_EQ(processThrown(), "");
}

TEST_F(ReportTemplateTest, TemplateSignedByThePatcherPasses) {
#ifndef QX_PATCHER_PROGRAM
    GTEST_SKIP() << "qxpather is not part of this build";
#else
    const fs::path work = root() / "patcher";
    fs::create_directories(work / "in");
    fs::create_directories(work / "out");
    writeFile(work / "in" / "poly_view.html", keywordTemplate());
    writeFile(work / "sign.cfg", "open \"poly_view.html\"\nsave \"poly_view.html\"\n");
    // Runs in the work folder so the relative names in sign.cfg and the in, out and sign.log
    // arguments resolve there. All output goes to sign.out, which is shown if the command fails.
    const std::string command = "cd '" + work.string() + "' && '" + QX_PATCHER_PROGRAM +
                                "' sign.cfg in out sign.log > sign.out 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << readFile(work / "sign.out");

    const std::string signedByPatcher = readFile(work / "out" / "poly_view.html");
    const std::string path = root() / "templates" / "poly_view.html";
    const std::string failure =
        "The file " + suitePath("templates\\poly_view.html") + " does not match its signature.";
    const Case cases[] = {
        {"as.saved", unchanged, true},
        {"line.ends.lf", toLf, true},
        {"significant.character.changed", significantChanged, false},
    };
    for (const Case& c : cases) {
        fs::remove(root() / "output" / "poly_view.html");
        writeFile(path, c.change(signedByPatcher));
        EXPECT_EQ(processThrown(), c.passes ? "" : failure) << c.id;
        EXPECT_EQ(fs::exists(root() / "output" / "poly_view.html"), c.passes) << c.id;
        // Only a passing case leaves a page, and its keywords must all be filled.
        if (c.passes) {
            std::string page =
                platform::readTextFile(suitePath("output\\poly_view.html")).value_or("");
            EXPECT_EQ(page.rfind("<h1>", 0), 0u) << c.id;
            EXPECT_FALSE(hasKeyword(page)) << c.id;
        }
    }
    fs::remove_all(work);
#endif
}

}  // namespace
