/*
 * Exercises BaseReport through TraceReport, whose hooks append their names to `trace` and return 7
 * when `failing` names them, so a test can see which hooks ran and in what order. EchoContainer
 * keeps the last request it was given and answers it with one row. The tests cover filling filters
 * from queries, arguments and the environment, how request problems stop process(), hook order,
 * reading the INI file in init, the container's prepare/finish cycle and the registry.
 */
#include "suite/qxreportscommon/base_report.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "suite/qxreportscommon/aggregate_container.h"
#include "suite/qxreportscommon/report_registry.h"

namespace {

// A report that records which hooks ran, and can fail one of them.
class TraceReport : public BaseReport {
  public:
    // The arguments are the first name (the query and argv key), the second name (the environment
    // variable) and the parameter name the data services receive; the last flag makes "from"
    // required, so a request without it is refused.
    TraceReport() : BaseReport("trace", "trace_Prepare", "TraceScope") {
        filter.add_item("from", "TRACE_FROM", "period_from", true);
        filter.add_item("host", "TRACE_HOST", "filter_host", false);
    }
    std::string trace;
    std::string failing;
    const qxreports::ReportConfig& configuration() const { return *config; }
    const std::string& section() const { return configSection; }
    const ReportFilter::Item* filter_item(const std::string& name) const {
        return filter.find(name);
    }
    void reads(qxreports::AggregateContainer& container) { useContainer(container); }
    std::string value(const std::string& key) const { return requestValue(key); }

  protected:
    // Returns 7 for the failing hook whatever the base returned; 7 differs from 0 and -1, so a
    // test can see that process() hands the hook's own result back.
    int step(const char* name, int result) {
        trace += std::string(name) + ";";
        return failing == name ? 7 : result;
    }
    int initConfig() override { return step("initConfig", BaseReport::initConfig()); }
    int initScope() override { return step("initScope", BaseReport::initScope()); }
    int prepareData() override { return step("prepareData", BaseReport::prepareData()); }
    int verifyTemplate() override { return step("verifyTemplate", 0); }
    int writeReport() override { return step("writeReport", 0); }
    int postProcess() override { return step("postProcess", 0); }
    // "size", a value that is no filter, must be a number.
    qxreports::RequestProblems checkRequest() override {
        const std::string size = requestValue("size");
        if (size.find_first_not_of("0123456789") != std::string::npos)
            return {{"size", "\"" + size + "\" is not a number."}};
        return {};
    }
};

// A container that answers each request with one row naming the host filter.
class EchoContainer : public qxreports::AggregateContainer {
  public:
    EchoContainer() : AggregateContainer(nullptr, nullptr, "Echo") {}
    qxreports::ReportRequest seen;

  protected:
    // The row has the host filter as its text column and 1, 2, 3 as its number columns; result
    // column 3 therefore reads 3.
    int computeRows(const qxreports::ReportRequest& request, AggregateResult& result) override {
        seen = request;
        addRow(result, request.parameter("filter_host"), 1, 2, 3);
        return 0;
    }
};

std::string valueOf(const TraceReport& report, const std::string& name) {
    const ReportFilter::Item* item = report.filter_item(name);
    return item != nullptr ? item->value : "<none>";
}

// Keys match first names only, so TRACE_HOST=x is ignored, and %20 decodes to a space. The second
// query lacks the required from and returns -1, yet still clears from and sets host.
TEST(BaseReport, CgiQuerySetsFiltersByFirstNameAndForgetsTheLastRequest) {
    TraceReport report;
    EXPECT_EQ(report.set_filter_cgi("?report_name=trace&from=1&host=a%20b&TRACE_HOST=x"), 0);
    EXPECT_EQ(valueOf(report, "from"), "1");
    EXPECT_EQ(valueOf(report, "host"), "a b");
    EXPECT_EQ(report.set_filter_cgi("host=c"), -1);
    EXPECT_EQ(valueOf(report, "from"), "");
    EXPECT_EQ(valueOf(report, "host"), "c");
}

// In "both" the missing required filter is listed before checkRequest's problem; with any problem
// process() returns -1 and the trace stays empty, so no hook ran.
TEST(BaseReport, RequestProblemsNameTheKeyAndStopTheRun) {
    const struct {
        const char* id;
        const char* query;
        qxreports::RequestProblems problems;
    } cases[] = {
        {"none", "from=1&size=25", {}},
        {"missing", "host=a", {{"from", "A value is required."}}},
        {"checked", "from=1&size=many", {{"size", "\"many\" is not a number."}}},
        {"both", "size=x", {{"from", "A value is required."}, {"size", "\"x\" is not a number."}}},
    };
    for (const auto& c : cases) {
        TraceReport report;
        EXPECT_EQ(report.set_filter_cgi(c.query), c.problems.empty() ? 0 : -1) << c.id;
        EXPECT_EQ(report.request_problems(), c.problems) << c.id;
        EXPECT_EQ(report.process(), c.problems.empty() ? 0 : -1) << c.id;
        EXPECT_EQ(report.trace.empty(), !c.problems.empty()) << c.id;
        // The base shows no page of its own for a refused request.
        EXPECT_EQ(report.refusal_page(c.problems), "") << c.id;
    }
}

// A repeated key keeps its last value (30), a key that is no filter stays readable, and the next
// request drops them all.
TEST(BaseReport, RequestValuesAreKeptUnderEveryKey) {
    TraceReport report;
    report.set_filter_cgi("from=1&size=25&size=30&report_name=trace");
    EXPECT_EQ(report.value("size"), "30");
    EXPECT_EQ(report.value("report_name"), "trace");
    EXPECT_EQ(report.value("from"), "1");
    EXPECT_EQ(report.value("host"), "");
    report.set_filter_cgi("from=2");
    EXPECT_EQ(report.value("size"), "");
}

// The bare "host" has no '=' and is skipped. TRACE_HOST is unset, so host reads back empty after
// set_filter_env.
TEST(BaseReport, ArgumentsAndEnvironmentSetFilters) {
    TraceReport report;
    char a0[] = "from=5", a1[] = "host", a2[] = "host=h";
    char* argv[] = {a0, a1, a2};
    EXPECT_EQ(report.set_filter_argv(3, argv), 0);
    EXPECT_EQ(valueOf(report, "host"), "h");

    ::setenv("TRACE_FROM", "6", 1);
    ::unsetenv("TRACE_HOST");
    EXPECT_EQ(report.set_filter_env(), 0);
    EXPECT_EQ(valueOf(report, "from"), "6");
    EXPECT_EQ(valueOf(report, "host"), "");
    ::unsetenv("TRACE_FROM");
}

// The request carries the constructor's three names and each filter's value under its third name.
// The second run fails verifyTemplate, so writeReport and postProcess never run and 7 comes back.
TEST(BaseReport, ProcessRunsTheHooksInOrderAndFeedsTheContainers) {
    EchoContainer container;
    ASSERT_EQ(container.init(0, nullptr), 0);
    TraceReport report;
    report.reads(container);
    ASSERT_EQ(report.set_filter_cgi("from=20240101000000&host=web"), 0);
    EXPECT_EQ(report.process(), 0);
    EXPECT_EQ(report.trace, "initScope;prepareData;verifyTemplate;writeReport;postProcess;");
    EXPECT_EQ(container.seen.reportName, "trace");
    EXPECT_EQ(container.seen.prepareName, "trace_Prepare");
    EXPECT_EQ(container.seen.scopeName, "TraceScope");
    EXPECT_EQ(container.seen.parameters,
              (std::map<std::string, std::string>{{"filter_host", "web"},
                                                  {"period_from", "20240101000000"}}));

    report.trace.clear();
    report.failing = "verifyTemplate";
    EXPECT_EQ(report.process(), 7);
    EXPECT_EQ(report.trace, "initScope;prepareData;verifyTemplate;");
    container.fini();
}

// prepare leaves the completed result alone: empty after the first prepare, still "one" after the
// second, until finishResult makes the new rows the completed ones.
TEST(AggregateContainer, FinishMakesThePreparedRowsTheCompletedResult) {
    EchoContainer container;
    qxreports::ReportRequest first{"r", "p", "s", {{"filter_host", "one"}}};
    qxreports::ReportRequest second{"r", "p", "s", {{"filter_host", "two"}}};
    container.prepare(first);
    EXPECT_EQ(rowCount(container.completedResult()), 0u);
    container.finishResult();
    EXPECT_EQ(container.completedResult()[0]->textAt(0), "one");
    container.prepare(second);
    EXPECT_EQ(container.completedResult()[0]->textAt(0), "one");
    container.finishResult();
    EXPECT_EQ(rowCount(container.completedResult()), 1u);
    EXPECT_EQ(container.completedResult()[0]->textAt(0), "two");
    EXPECT_EQ(container.completedResult()[3]->numberAt(0), 3u);
}

class BaseReportInit : public ::testing::Test {
  protected:
    // The process id in the directory name keeps concurrent test processes apart; [trace] has a
    // title, [other] has none.
    void SetUp() override {
        dir =
            std::filesystem::temp_directory_path() / ("base_report_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "reports.ini")
            << "[trace]\ntitle = Trace report\nkey = 1\n[other]\nkey = 2\n";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // The strings are taken by value and outlive the call, so the pointers from data() stay valid
    // while init reads them.
    int init(TraceReport& report, std::vector<std::string> words) {
        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back(w.data());
        return report.init(static_cast<int>(argv.size()), argv.data());
    }

    std::filesystem::path dir;
};

// Without --section the section is the report name; [other] has no title, so fullName falls back
// to the report name.
TEST_F(BaseReportInit, ReadsTheReportsSectionThenCallsInitConfig) {
    TraceReport report;
    ASSERT_EQ(init(report, {"--config=" + (dir / "reports.ini").string()}), 0);
    EXPECT_EQ(report.trace, "initConfig;");
    EXPECT_EQ(report.fullName(), "Trace report");
    std::string value;
    EXPECT_EQ(report.configuration().getString(report.section(), "key", value), 0);
    EXPECT_EQ(value, "1");
    EXPECT_EQ(report.configuration().getString(report.section(), "missing", value), -1);

    TraceReport other;
    ASSERT_EQ(init(other, {"--config=" + (dir / "reports.ini").string(), "--section=other"}), 0);
    EXPECT_EQ(other.fullName(), "trace");
}

// One argument lacks the leading -- and the other names an absent file; both make init return -1
// before initConfig runs.
TEST_F(BaseReportInit, FailsWithoutInitConfigOnBadArgumentsOrFile) {
    const std::vector<std::string> cases[] = {
        {"config=" + (dir / "reports.ini").string()},
        {"--config=" + (dir / "missing.ini").string()},
    };
    for (const auto& words : cases) {
        TraceReport report;
        EXPECT_EQ(init(report, words), -1) << words[0];
        EXPECT_EQ(report.trace, "") << words[0];
    }
}

// Construction registers the report under its name and destruction removes it.
TEST(ReportRegistry, ListsReportsWhileTheyExist) {
    {
        TraceReport report;
        EXPECT_EQ(qxreports::ReportRegistry::instance().find("trace"), &report);
        EXPECT_EQ(report.report_name(), "trace");
        EXPECT_TRUE(report.has_output());
    }
    EXPECT_EQ(qxreports::ReportRegistry::instance().find("trace"), nullptr);
}

}  // namespace
