// The base of every report of the suite: its identity, its filters, its configuration, where
// its page goes, and the run of one request through the report's hooks.
//
// Configuration: an INI file (IniReportConfig), by default config\reports.ini under the
// installation root (rootPath, from FLOWTALLY_ROOT), or the file named by the service argument
// "--config=<path>". The report reads the section named after its symbolic name, or the one
// named by "--section=<name>". The optional key "title" gives the display name (fullName).
//
// How a runner drives one request (one thread at a time per report):
//
//     AbstractReport* report = qxreports::ReportRegistry::instance().find("poly_view");
//     if (report->set_filter_cgi(queryString) == 0 && report->process() == 0) {
//         // the page is in report->output_file()
//     }
//
// set_filter_cgi forgets the previous request's values, takes every pair whose key is a
// filter's first name (the others, such as report_name, only for requestValue) and returns -1
// when a required filter has no value or checkRequest finds a value the report cannot use;
// request_problems() then says what is wrong, and refusal_page() shows it. process() then calls,
// in order and stopping at the first result other than 0:
//   initScope()    builds the request for the data services from the filter values;
//   prepareData()  hands it to the containers the report reads (useContainer), in the order
//                  the report named them; each computes its rows;
//   verifyTemplate() the report's check of its template (it throws when the check fails);
//   writeReport()  the report writes its page;
//   postProcess()  anything after the page is out.
// Exceptions of the hooks (KTB_BaseException and its family) reach the runner unchanged; a data
// service refuses a filter value with qxreports::RequestValueError, which the runner answers
// as a refused request.
#pragma once

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "suite/ktbmain/service_arguments.h"
#include "suite/qxreportscommon/abstract_report.h"
#include "suite/qxreportscommon/aggregate_container.h"
#include "suite/qxreportscommon/report_config.h"
#include "suite/qxreportscommon/report_filter.h"
#include "suite/qxreportscommon/report_request.h"

class BaseReport : public AbstractReport {
  public:
    BaseReport(const std::string& reportName, const std::string& prepareRequestName,
               const std::string& scopeRequestName);
    ~BaseReport() override;

    BaseReport(const BaseReport&) = delete;
    BaseReport& operator=(const BaseReport&) = delete;

    // Reads the arguments and the configuration file, then calls initConfig and returns its
    // result. -1, logged, when an argument is not "--name=value" or the file cannot be read.
    int init(int argc, char** argv) override;
    // Arguments "first_name=value"; others are ignored.
    int set_filter_argv(int argc, char** argv) override;
    // Environment variables named by the filters' second names.
    int set_filter_env() override;
    int set_filter_cgi(const std::string& query) override;
    std::vector<std::string> missing_filters() const override;
    qxreports::RequestProblems request_problems() const override { return problems_; }
    // The base has no page for a refused request: empty.
    std::string refusal_page(const qxreports::RequestProblems& problems) override;
    // One request; -1 without running a hook when the request has a problem.
    int process() override;

    std::string output_file() const override { return outputFile; }
    std::string fullName() const override { return displayName; }
    std::string report_name() const override { return reportName; }
    bool has_output() const override { return true; }

    // The request that initScope built, as the data services received it.
    const qxreports::ReportRequest& request() const { return request_; }
    // The filters with the last request's values, in declaration order.
    const ReportFilter& filters() const { return filter; }
    // The containers the report reads, in the order it named them; after process() their
    // completed results hold the request's rows.
    const std::vector<qxreports::AggregateContainer*>& containers() const { return containers_; }

  protected:
    // Checks the report's template before output; the base has none to check.
    virtual int verifyTemplate();
    // Reads the framework's keys of the report's section ("title").
    virtual int initConfig();
    virtual int initScope();
    virtual int prepareData();
    virtual int postProcess();
    // Writes the page to outputFile; 0 when written.
    virtual int writeReport() = 0;
    // Appends text to the open output stream; -1 when it is not open or the write fails.
    virtual int putStream(const std::string& text);
    // Adds a container to the ones this report reads; prepareData prepares them in this order.
    void useContainer(qxreports::AggregateContainer& container);
    // The problems of the request's values that the report reads itself (those that are no
    // filter, such as a page option); called by every set_filter_*. The base finds none.
    virtual qxreports::RequestProblems checkRequest();
    // The last request's value under `key`, a filter's first name or any other key of the
    // query or the arguments; empty when not given.
    std::string requestValue(const std::string& key) const;

    std::string reportName;
    std::string prepareRequestName;
    std::string scopeRequestName;
    std::string displayName;
    std::string rootPath;
    std::string outputFile;
    std::ofstream outputStream;
    ReportFilter filter;
    std::unique_ptr<qxreports::ReportConfig> config;
    std::string configSection;

  private:
    int checkRequired();
    // Records the request's problems after its values were set; -1 when there are any.
    int checkValues();

    ktb::ServiceArguments arguments_;
    std::vector<qxreports::AggregateContainer*> containers_;
    qxreports::ReportRequest request_;
    std::map<std::string, std::string> values_;
    qxreports::RequestProblems problems_;
};
