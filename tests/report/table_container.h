// A stand-in for the suite's aggregate container services in end-to-end tests: its rows come
// from a CSV file ("key,flows,packets,bytes" per line) named by the argument "--rows=<path>",
// read afresh for each request. With "--echo=<parameter>" it adds a row whose key is that
// request parameter's value (when given), so tests see what reached the containers. With
// "--finish-copy=<from>" and "--finish-target=<to>" (suite paths) it copies a file when the
// report takes its result, so tests can change the installation in the middle of a request.
#pragma once

#include "suite/qxreportscommon/aggregate_container.h"

class TableContainer : public qxreports::AggregateContainer {
  public:
    TableContainer();
    int init(int argc, char** argv) override;
    int finishResult() override;

  protected:
    int computeRows(const qxreports::ReportRequest& request, AggregateResult& result) override;

  private:
    std::string rowsPath_;
    std::string echoParameter_;
    std::string finishCopy_;
    std::string finishTarget_;
};

extern "C" ACE_Service_Object* _make_TableContainer(ACE_Service_Object_Exterminator* gobbler);
