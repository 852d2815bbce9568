// A stand-in for the suite's aggregate container services in end-to-end tests: its rows come
// from a CSV file ("key,flows,packets,bytes" per line) named by the argument "--rows=<path>",
// read afresh for each request. With "--echo=<parameter>" it adds a row whose key is that
// request parameter's value (when given), so tests see what reached the containers.
#pragma once

#include "suite/qxreportscommon/aggregate_container.h"

class TableContainer : public qxreports::AggregateContainer {
  public:
    TableContainer();
    int init(int argc, char** argv) override;

  protected:
    int computeRows(const qxreports::ReportRequest& request, AggregateResult& result) override;

  private:
    std::string rowsPath_;
    std::string echoParameter_;
};

extern "C" ACE_Service_Object* _make_TableContainer(ACE_Service_Object_Exterminator* gobbler);
