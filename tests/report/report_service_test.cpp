// Requests run through the report loaded by the service configurator, checked on the page.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/text_mode_file.h"
#include "suite/qxreportscommon/abstract_report.h"
#include "suite/qxreportscommon/qx_exceptions.h"
#include "suite/qxreportscommon/report_registry.h"
#include "tests/report/report_installation.h"

namespace fs = std::filesystem;
using namespace reporttest;

namespace {

// The request used for a fully filled page. The dest address mask is empty, so the page shows the
// dest host mask "db*". The service is empty, so it shows kAny. A period_to of 22220101000000
// appears as "open end".
constexpr const char* kFullQuery =
    "?report_name=poly_view&period_from=20240301080000&period_to=22220101000000"
    "&adapter_name=eth0&source_address_mask=10.0.0.*&source_host_mask=web*"
    "&dest_address_mask=&dest_host_mask=db*&service=&protocol=TCP&adapters_list=eth0,eth1";

// How the page shows a filter that the request left empty.
constexpr const char* kAny = "<span class=\"any\">any</span>";

// The page's digit group separator written as "_".
std::string readable(std::string text) {
    const std::string separator = "\xE2\x80\xAF";
    // Each search starts again from the beginning. This ends because "_" never contains the
    // separator, so every replacement leaves one fewer match.
    for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator))
        text.replace(at, separator.size(), "_");
    return text;
}

// Each test starts with an empty output folder, a freshly signed keyword template and a log
// listener. The ServiceConfiguration member unloads whatever the test loaded when the fixture is
// destroyed.
class ReportServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Clearing and recreating the folder means no page left by an earlier test can satisfy a
        // check, and the tests that expect no page file can rely on that.
        fs::remove_all(root() / "output");
        fs::create_directories(root() / "output");
        // Re-signing here undoes templates that a previous test extended with form keywords or
        // replaced.
        writeSignedTemplate(keywordTemplate());
        KTB_Log_Msg::instance()->add_listener(log);
    }
    void TearDown() override { KTB_Log_Msg::instance()->remove_listener(log); }

    // Loads the four containers and the report with this configuration section.
    void load(const std::string& sectionLines) {
        // The section is written before the configurator loads the report, so the report is loaded
        // with exactly these lines.
        writeConfig(sectionLines);
        std::vector<std::string> directives = ServiceConfiguration::allContainers();
        directives.push_back(ServiceConfiguration::report());
        // A fatal assertion inside this helper only returns from the helper. The calling test
        // carries on, with report still null if the lookup failed.
        ASSERT_EQ(services.load(directives), 0);
        report = qxreports::ReportRegistry::instance().find("poly_view");
        ASSERT_NE(report, nullptr);
    }

    int run(const std::string& query) {
        // A rejected filter is recorded as a non-fatal failure that names the query. process still
        // runs, and its result (0 or -1) is returned for the test to check.
        EXPECT_EQ(report->set_filter_cgi(query), 0) << query;
        return report->process();
    }

    std::string page() {
        // A missing page reads as "<no page>", so field and table checks fail with a readable page
        // rather than an empty one.
        return platform::readTextFile(suitePath("output\\poly_view.html")).value_or("<no page>");
    }

    // The one record a failed page leaves: FT_PV00005 naming the full output path.
    void expectOutputFailureLogged(int error) {
        // Callers clear the records after loading, so exactly one record means the failure logged
        // nothing else.
        ASSERT_EQ(log->records.size(), 1u);
        const KTB_Log_Record& record = log->records[0];
        EXPECT_EQ(record.priority, LM_ERROR);
        EXPECT_EQ(record.status, -1);
        // record.error carries the errno of the failure: ENOENT when the folder is missing, ENOSPC
        // when writes fail.
        EXPECT_EQ(record.error, error);
        EXPECT_EQ(fs::path(record.file).filename(), "polyview_page.cpp");
        EXPECT_EQ(record.text, "Poly-View report: cannot open the output file " +
                                   suitePath("output\\poly_view.html") + ".");
    }

    // Shared with KTB_Log_Msg while listening. Tests clear its records before the request whose
    // log they check.
    std::shared_ptr<LogRecorder> log = std::make_shared<LogRecorder>();
    ServiceConfiguration services;
    // Borrowed from the registry by load; it is null until then.
    AbstractReport* report = nullptr;
};

TEST_F(ReportServiceTest, FillsEveryKeywordAndOrdersAndCutsTheTables) {
    // The title holds <, > and &, so the test sees both the raw fullName and the escaped <h1>. A
    // topcount of 3 cuts the src, dst and svc tables.
    load(
        "title = Poly-View <traffic> & more\ntopcount = 3\ntemplate = templates\\poly_view.html\n");
    EXPECT_EQ(report->output_file(), suitePath("output\\poly_view.html"));
    EXPECT_EQ(report->fullName(), "Poly-View <traffic> & more");
    ASSERT_EQ(run(kFullQuery), 0);
    std::string text = page();

    EXPECT_FALSE(hasKeyword(text)) << text;
    EXPECT_EQ(field(text, "<h1>"), "Poly-View &lt;traffic&gt; &amp; more</h1>");
    // The generation time is the current clock, so only its shape is compared.
    EXPECT_TRUE(matchesPattern(field(text, "generated="), "9999-99-99 99:99:99"));
    EXPECT_EQ(field(text, "from="), "2024-03-01 08:00:00");
    EXPECT_EQ(field(text, "to="), "open end");
    // Both source masks are given and the address mask wins over "web*".
    EXPECT_EQ(field(text, "source="), "10.0.0.*");
    EXPECT_EQ(field(text, "dest="), "db*");
    EXPECT_EQ(field(text, "protocol="), "TCP");
    EXPECT_EQ(field(text, "service="), kAny);
    EXPECT_EQ(field(text, "adapter="), "eth0");
    EXPECT_EQ(field(text, "top="), "3");

    // Largest volume first; the tie at 5000 keeps the containers' order; cut to three.
    EXPECT_EQ(readable(tableText(text, "src")),
              "<tr class=\"e\"><td class=\"left\" title=\"10.0.0.2\">10.0.0.2</td>"
              "<td class=\"right\" data-value=\"1\">1</td>"
              "<td class=\"right\" data-value=\"10\">10</td>"
              "<td class=\"right\" data-value=\"9000\" title=\"9_000 bytes\">9.00 kB</td>"
              "<td class=\"share\" style=\"--share:30.0%\">30.0%</td></tr>\n"
              "<tr class=\"ne\"><td class=\"left\" title=\"10.0.0.5\">10.0.0.5</td>"
              "<td class=\"right\" data-value=\"4\">4</td>"
              "<td class=\"right\" data-value=\"40\">40</td>"
              "<td class=\"right\" data-value=\"7000\" title=\"7_000 bytes\">7.00 kB</td>"
              "<td class=\"share\" style=\"--share:23.3%\">23.3%</td></tr>\n"
              "<tr class=\"e\"><td class=\"left\" title=\"evil&lt;b&gt;&amp;&quot;host\">"
              "evil&lt;b&gt;&amp;&quot;host</td>"
              "<td class=\"right\" data-value=\"2\">2</td>"
              "<td class=\"right\" data-value=\"20\">20</td>"
              "<td class=\"right\" data-value=\"5000\" title=\"5_000 bytes\">5.00 kB</td>"
              "<td class=\"share\" style=\"--share:16.7%\">16.7%</td></tr>\n"
              "<tr class=\"coverage\"><td colspan=\"5\" title=\"30_000 bytes in total\">"
              "Top 3 of 6 rows, 70.0% of 30.0 kB</td></tr>\n");
    EXPECT_EQ(tableKeys(text, "dst"), (std::vector<std::string>{"dst-b", "dst-c", "dst-d"}));
    // Protocols are never cut; the stand-in echoes the protocol filter as its largest row.
    EXPECT_EQ(tableKeys(text, "proto"),
              (std::vector<std::string>{"TCP", "TCP", "UDP", "ESP", "ICMP", "GRE"}));
    EXPECT_EQ(tableKeys(text, "svc"), (std::vector<std::string>{"https", "http", "ssh"}));
}

TEST_F(ReportServiceTest, AddressMaskIsPreferredOverHostMask) {
    load("topcount = 10\ntemplate = templates\\poly_view.html\n");
    // Each case sets the masks in the query and expects the source and dest fields. An empty
    // address mask counts as absent. Query values are URL-decoded and then HTML-escaped, so
    // %3Cscript%3E appears as &lt;script&gt; and a%26b as a&amp;b.
    const struct {
        const char* id;
        const char* masks;
        const char* source;
        const char* dest;
    } cases[] = {
        {"both",
         "source_address_mask=10.1.*&source_host_mask=web&dest_address_mask=10.2.*"
         "&dest_host_mask=db",
         "10.1.*", "10.2.*"},
        {"host.only", "source_host_mask=web&dest_host_mask=db", "web", "db"},
        {"empty.address", "source_address_mask=&source_host_mask=web", "web", kAny},
        {"neither", "", kAny, kAny},
        {"escaped", "source_host_mask=%3Cscript%3E&dest_address_mask=a%26b", "&lt;script&gt;",
         "a&amp;b"},
    };
    // Every case reuses the one loaded report, and each run overwrites the page the case before it
    // wrote.
    for (const auto& c : cases) {
        ASSERT_EQ(
            run(std::string("period_from=20240101000000&period_to=20240102000000&") + c.masks), 0)
            << c.id;
        std::string text = page();
        EXPECT_EQ(field(text, "source="), c.source) << c.id;
        EXPECT_EQ(field(text, "dest="), c.dest) << c.id;
    }
}

TEST_F(ReportServiceTest, TopCountLimitsThreeTablesOnly) {
    // The data holds 6 source rows, 4 dest rows, 4 service rows and 5 protocol rows. "-1" is shown
    // as 4294967295 and "4294967296" as 2147483647, and both leave every row of the three cut
    // tables. A topcount of 0 empties them.
    const struct {
        const char* id;
        const char* topcount;
        const char* shown;
        size_t sources;
        size_t destinations;
        size_t services;
    } cases[] = {
        {"zero", "0", "0", 0, 0, 0},
        {"exact", "4", "4", 4, 4, 4},
        {"minus.one", "-1", "4294967295", 6, 4, 4},
        {"beyond.32.bits", "4294967296", "2147483647", 6, 4, 4},
    };
    for (const auto& c : cases) {
        // Local to the loop, so its destructor unloads the services at the end of each case,
        // before the next case loads them with a new section.
        ServiceConfiguration configuration;
        writeConfig(std::string("topcount = ") + c.topcount +
                    "\ntemplate = templates\\poly_view.html\n");
        std::vector<std::string> directives = ServiceConfiguration::allContainers();
        directives.push_back(ServiceConfiguration::report());
        ASSERT_EQ(configuration.load(directives), 0) << c.id;
        // Looked up again on each pass because every case loads a new report.
        report = qxreports::ReportRegistry::instance().find("poly_view");
        ASSERT_NE(report, nullptr) << c.id;
        ASSERT_EQ(run("period_from=20240101000000&period_to=20240102000000"), 0) << c.id;
        std::string text = page();
        EXPECT_EQ(field(text, "top="), c.shown) << c.id;
        EXPECT_EQ(tableKeys(text, "src").size(), c.sources) << c.id;
        EXPECT_EQ(tableKeys(text, "dst").size(), c.destinations) << c.id;
        EXPECT_EQ(tableKeys(text, "svc").size(), c.services) << c.id;
        // Without a protocol filter there is no echo row, and the 5 protocol rows stay however
        // topcount is set.
        EXPECT_EQ(tableKeys(text, "proto").size(), 5u) << c.id;
    }
}

TEST_F(ReportServiceTest, TemplatePathIsTheRootJoinedWithTheConfiguredText) {
    // The configured template text is appended to the root even when it starts like an absolute
    // path. "C:\Suite\none.html" is therefore looked for under root\C:\Suite\. Neither file
    // exists, and process reports that as a signature mismatch.
    const struct {
        const char* id;
        const char* configured;
        std::string checked;
    } cases[] = {
        {"relative", "templates\\none.html", suitePath("templates\\none.html")},
        {"absolute.prefixed.alike", "C:\\Suite\\none.html", suitePath("C:\\Suite\\none.html")},
    };
    for (const auto& c : cases) {
        ServiceConfiguration configuration;
        writeConfig(std::string("topcount = 10\ntemplate = ") + c.configured + "\n");
        std::vector<std::string> directives = ServiceConfiguration::allContainers();
        directives.push_back(ServiceConfiguration::report());
        ASSERT_EQ(configuration.load(directives), 0) << c.id;
        report = qxreports::ReportRegistry::instance().find("poly_view");
        ASSERT_NE(report, nullptr) << c.id;
        // Called directly rather than through run, so that process can be called inside the try.
        ASSERT_EQ(report->set_filter_cgi("period_from=20240101000000&period_to=20240102000000"), 0);
        try {
            report->process();
            // Reached only when process returns instead of throwing QXFileCrcFailed.
            ADD_FAILURE() << c.id << ": no exception";
        } catch (const QXFileCrcFailed& e) {
            EXPECT_EQ(e.message(), "The file " + c.checked + " does not match its signature.")
                << c.id;
        }
    }
}

TEST_F(ReportServiceTest, FailedOutputIsLoggedWithThePathAndTheNextRequestWrites) {
    load("topcount = 10\ntemplate = templates\\poly_view.html\n");
    // With the output folder gone, opening the page fails with ENOENT.
    fs::remove_all(root() / "output");
    // Drops the records from loading, so expectOutputFailureLogged sees only this request's
    // record.
    log->records.clear();

    EXPECT_EQ(run("period_from=20240101000000&period_to=20240102000000"), -1);
    expectOutputFailureLogged(ENOENT);
    // The failed request does not recreate the folder.
    EXPECT_FALSE(fs::exists(root() / "output"));

    fs::create_directories(root() / "output");
    // After the folder is back, the same report writes again. protocol=UDP proves the page comes
    // from this second request.
    EXPECT_EQ(run("period_from=20240101000000&period_to=20240102000000&protocol=UDP"), 0);
    EXPECT_EQ(field(page(), "protocol="), "UDP");
}

TEST_F(ReportServiceTest, PageThatCannotBeWrittenWholeIsAFailure) {
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full on this system";
    load("topcount = 10\ntemplate = templates\\poly_view.html\n");
    // Opening succeeds; every write fails as on a full disk.
    fs::create_symlink("/dev/full", root() / "output" / "poly_view.html");
    log->records.clear();

    EXPECT_EQ(run("period_from=20240101000000&period_to=20240102000000"), -1);
    // A write failure is reported with the same message as an open failure, only with ENOSPC.
    expectOutputFailureLogged(ENOSPC);
}

TEST_F(ReportServiceTest, EachRequestReplacesThePreviousPage) {
    load("topcount = 10\ntemplate = templates\\poly_view.html\n");
    // service=dns is echoed as the top svc row. The adapter filter is set only so the next request
    // can show it cleared.
    ASSERT_EQ(
        run("period_from=20240101000000&period_to=20240102000000&service=dns&adapter_name=eth1"),
        0);
    EXPECT_EQ(tableKeys(page(), "svc").front(), "dns");
    // The second request names neither filter, so both go back to kAny. Nothing is kept from the
    // request before.
    ASSERT_EQ(run("period_from=20240101000000&period_to=20240102000000"), 0);
    std::string text = page();
    EXPECT_EQ(field(text, "service="), kAny);
    EXPECT_EQ(field(text, "adapter="), kAny);
    EXPECT_EQ(tableKeys(text, "svc"), (std::vector<std::string>{"https", "http", "ssh", "dns"}));
    // The page is written as a text-mode file, and the template's signature line is not on it.
    std::string raw = readFile(root() / "output" / "poly_view.html");
    EXPECT_EQ(raw.rfind("<h1>", 0), 0u);
    EXPECT_NE(raw.find("</h1>\r\n"), std::string::npos);
}

TEST_F(ReportServiceTest, RequestWithoutPeriodIsRefused) {
    load("topcount = 10\ntemplate = templates\\poly_view.html\n");
    // Without period_to the filter is refused. process then refuses too and writes no page.
    EXPECT_EQ(report->set_filter_cgi("period_from=20240101000000"), -1);
    EXPECT_EQ(report->process(), -1);
    EXPECT_FALSE(fs::exists(root() / "output" / "poly_view.html"));
}

// A template with the filter form: a page to work in. Its tables' keys link to the same
// request narrowed to them; the rest of each row is the printout's.
TEST_F(ReportServiceTest, TemplateWithTheFormLinksTheRowsAndTakesTheRowsPerTable) {
    // The extra keywords are added and signed before load, so the report is loaded with this
    // template.
    writeSignedTemplate(keywordTemplate() + "form=#FilterForm#\nforce=#FiltersInForce#\n" +
                        "chart=#TrafficChart#\n");
    load("topcount = 3\ntemplate = templates\\poly_view.html\n");
    ASSERT_EQ(run("report_name=poly_view&period_from=20240101000000&period_to=20240102000000"
                  "&protocol=TCP"),
              0);
    std::string text = page();
    EXPECT_FALSE(hasKeyword(text)) << text;
    // The stand-in containers tell nothing more: no chart, fields of free text.
    EXPECT_EQ(field(text, "chart="), "");
    EXPECT_NE(text.find("<input id=\"f-protocol\" name=\"protocol\" value=\"TCP\""),
              std::string::npos);
    EXPECT_NE(text.find("Protocol <b>TCP</b>"), std::string::npos);
    // The src key is placed in source_host_mask with an empty address mask, and the & between
    // parameters is escaped as &amp; inside the href.
    EXPECT_EQ(tableKeys(text, "src"),
              (std::vector<std::string>{"10.0.0.2", "10.0.0.5", "evil&lt;b&gt;&amp;&quot;host"}));
    EXPECT_NE(
        tableText(text, "src")
            .find("<td class=\"left\" title=\"10.0.0.2\"><a href=\"?report_name=poly_view&amp;"
                  "period_from=20240101000000&amp;period_to=20240102000000&amp;adapter_name=&amp;"
                  "source_address_mask=&amp;source_host_mask=10.0.0.2&amp;"),
        std::string::npos)
        << tableText(text, "src");
    // The protocol in force links nowhere; the others narrow to themselves.
    EXPECT_NE(tableText(text, "proto").find("<td class=\"left\" title=\"TCP\">TCP</td>"),
              std::string::npos);
    EXPECT_NE(tableText(text, "proto").find("&amp;protocol=UDP\">UDP</a>"), std::string::npos);

    // With the form template, a topcount in the request replaces the configured 3. The src table
    // shows 5 rows, and the protocol table stays at its 5.
    ASSERT_EQ(run("period_from=20240101000000&period_to=20240102000000&topcount=5"), 0);
    text = page();
    EXPECT_EQ(field(text, "top="), "5");
    EXPECT_EQ(tableKeys(text, "src").size(), 5u);
    EXPECT_EQ(tableKeys(text, "proto").size(), 5u);
}

TEST_F(ReportServiceTest, RefusedRequestShowsTheFormWithTheProblemBesideTheField) {
    load("topcount = 10\ntemplate = templates\\poly_view.html\n");
    // A template without the form has no page for it: the runner shows its own.
    EXPECT_EQ(report->refusal_page({{"protocol", "bad"}}), "");

    // Rewritten after loading. The refusal page below still shows the form, so refusal_page reads
    // the template when it is called.
    writeSignedTemplate(keywordTemplate() + "form=#FilterForm#\n");
    EXPECT_EQ(report->set_filter_cgi("period_from=20240101000000&period_to=20240102000000"
                                     "&protocol=gre&topcount=many"),
              -1);
    const qxreports::RequestProblems problems = report->request_problems();
    // "gre" is taken as a protocol, so "many" for topcount is the only problem.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].key, "topcount");
    EXPECT_EQ(problems[0].message, "\"many\" is not a number of rows from 1 to 100000");
    EXPECT_EQ(report->process(), -1);
    // Written as the page would be, with CR LF line ends.
    std::string text = report->refusal_page(problems);
    EXPECT_NE(text.find("</p>\r\n"), std::string::npos);
    // The CR characters are removed so the checks below can use plain \n.
    std::erase(text, '\r');
    EXPECT_FALSE(hasKeyword(text));
    EXPECT_NE(text.find("<p class=\"problem\" id=\"f-topcount-problem\">&quot;many&quot; is not "
                        "a number of rows from 1 to 100000</p>"),
              std::string::npos);
    // The refused request's values are kept in the form fields.
    EXPECT_NE(text.find("name=\"protocol\" value=\"gre\""), std::string::npos);
    EXPECT_EQ(tableText(text, "src"),
              "<tr class=\"empty\"><td colspan=\"5\">No rows: the request was refused.</td>"
              "</tr>\n");
    // Nothing of it reaches the page file.
    EXPECT_FALSE(fs::exists(root() / "output" / "poly_view.html"));
}

TEST_F(ReportServiceTest, ShippedTemplateAndConfigurationProduceAPage) {
    // Uses the installed template and configuration instead of the test ones, so this test
    // rewrites both files itself rather than calling load.
    fs::copy_file(fs::path(QX_INSTALL_DIR) / "templates" / "poly_view.html",
                  root() / "templates" / "poly_view.html", fs::copy_options::overwrite_existing);
    std::string config = readFile(fs::path(QX_INSTALL_DIR) / "config" / "reports.ini");
    writeFile(root() / "config" / "reports.ini", config);
    std::vector<std::string> directives = ServiceConfiguration::allContainers();
    directives.push_back(ServiceConfiguration::report());
    ASSERT_EQ(services.load(directives), 0);
    report = qxreports::ReportRegistry::instance().find("poly_view");
    ASSERT_NE(report, nullptr);
    ASSERT_EQ(run(kFullQuery), 0);
    std::string text = page();
    EXPECT_FALSE(hasKeyword(text)) << text;
    // Read through readTextFile, so the first line ends in \n here.
    EXPECT_EQ(text.rfind("<!DOCTYPE html>\n", 0), 0u);
    EXPECT_NE(text.find("<title>Poly-View traffic report</title>"), std::string::npos);
}

}  // namespace
