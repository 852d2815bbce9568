// The Poly-View traffic report: for a time interval, adapter, source, destination, protocol and
// service, how the traffic volume spreads over source hosts, destination hosts, protocols and
// services. It declares its nine filters, finds its four aggregate containers, checks its
// signed template and fills the template's fourteen keywords into output\poly_view.html under
// the installation root. A template that also holds the filter form (#FilterForm#) makes a page
// to work in: the form, the filters in force (#FiltersInForce#), the traffic over time
// (#TrafficChart#), and tables whose keys link to the same report narrowed to them and show
// the hosts' addresses. A template without the form gets the page it always got.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "suite/ktbmain/source_position.h"

#include "report/filter_form.h"
#include "suite/qxreportscommon/aggregate_container.h"
#include "suite/qxreportscommon/base_report.h"
#include "suite/qxreportscommon/html_report.h"
#include "suite/qxreportscommon/html_table_row.h"

class PolyviewReport : public BaseReport {
  public:
    PolyviewReport();
    ~PolyviewReport() override;

    // Initialises the framework, finds the four containers and creates the template object.
    // 0 on success; every failure is thrown (KTB_BadServiceInitializationException).
    int init(int argc, char** argv) override;
    // The page of a refused request: the template's page with the filter form still filled and
    // each problem beside its field, and no rows; empty for a template without the form.
    std::string refusal_page(const qxreports::RequestProblems& problems) override;

  protected:
    // Reads "topcount" and "template" of the report's section; a missing key is thrown.
    int initConfig() override;
    // Tests the template's signature and has the page filled from the text it tested; a failed
    // test throws QXFileCrcFailed.
    int verifyTemplate() override;
    // Fills the template and writes the page; -1 when the output file cannot be opened.
    int writeReport() override;
    // The rows per table that a request may ask for ("topcount").
    qxreports::RequestProblems checkRequest() override;

  private:
    void findContainers();
    void recordHeaderKeywords();
    // The keywords of a page to work in that the template holds: the form, the filters in
    // force and the chart.
    void recordWorkingKeywords(const qxreport::PageRequest& page, bool refused);
    // The four tables; with `page`, their keys link down and show the hosts' addresses.
    void recordTables(const qxreport::PageRequest* page);
    qxreport::PageRequest pageRequest(qxreports::RequestProblems problems);
    // The configured row limit, or the one the request asks for.
    std::uint32_t rowLimit() const;
    // Finishes a container and puts its ordered rows, cut to topCount, into `indices`.
    AggregateResult& selectTopRows(qxreports::AggregateContainer& container,
                                   std::vector<unsigned>& indices);
    int writePage();
    // Logs FT_PV00005 with the output file and the error number; returns -1.
    int outputFailed(ktb::SourcePosition where = ktb::SourcePosition::here());

    qxreports::AggregateContainer* sourceHosts = nullptr;
    qxreports::AggregateContainer* destinationHosts = nullptr;
    qxreports::AggregateContainer* protocols = nullptr;
    qxreports::AggregateContainer* services = nullptr;
    std::uint32_t topCount = 10;
    std::string templatePath;
    std::unique_ptr<HtmlReport> html;
};

namespace qxreport {

// The layout that every table of the page uses: key left, three numbers right, striped rows.
void buildTableLayout(HtmlTableRow& row);

// The row limit as configured: leading blanks, an optional sign and digits, read like atol of a
// 32-bit long (out-of-range values saturate) and kept as unsigned, so "-1" allows every row.
std::uint32_t parseTopCount(const std::string& text);

}  // namespace qxreport
