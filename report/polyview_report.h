// The Poly-View traffic report: for a time interval, adapter, source, destination, protocol and
// service, how the traffic volume spreads over source hosts, destination hosts, protocols and
// services. It declares its nine filters, finds its four aggregate containers, checks its
// signed template and fills the template's fourteen keywords into output\poly_view.html under
// the installation root.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "suite/ktbmain/source_position.h"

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

  protected:
    // Reads "topcount" and "template" of the report's section; a missing key is thrown.
    int initConfig() override;
    // Tests the template's signature and has the page filled from the text it tested; a failed
    // test throws QXFileCrcFailed.
    int verifyTemplate() override;
    // Fills the template and writes the page; -1 when the output file cannot be opened.
    int writeReport() override;

  private:
    void findContainers();
    void recordHeaderKeywords();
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
