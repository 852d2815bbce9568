// The base of the suite's aggregate container services ("VolumeBySourceHost" and the like): an
// ACE service object that, for each report request, aggregates traffic by one key into a
// result of four columns: 0 the key text, 1 and 2 counts (flows, packets), 3 the volume in
// bytes; a subclass may add columns after them (addColumn).
//
// It keeps two result sets. The framework hands each request to prepare(), which empties the
// set that currentResult points to and lets the subclass fill it (computeRows). finishResult()
// then makes the other set current, so that completedResult() holds the request's rows and
// stays untouched until the next request has been prepared and finished.
//
// A subclass only implements computeRows. A report names the containers it reads
// (BaseReport::useContainer), and the framework prepares exactly those for each request.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "suite/ktbmain/base_task_module.h"
#include "suite/qxreportscommon/output_column.h"
#include "suite/qxreportscommon/report_request.h"

namespace qxreports {

class AggregateContainer : public BaseTaskModule {
  public:
    AggregateContainer(ACE_Thread_Manager* threadManager, ACE_Message_Queue<ACE_MT_SYNCH>* queue,
                       const char* name);
    ~AggregateContainer() override;

    // Computes the rows of one request into the current result. The subclass's result code
    // (0 on success).
    int prepare(const ReportRequest& request);
    // Makes the other result set current; the rows just prepared become the completed result.
    virtual int finishResult();
    // The result set that currentResult does not point to.
    AggregateResult& completedResult();

    AggregateResult firstResult;
    AggregateResult secondResult;
    AggregateResult* currentResult;

    // Appends one row to a result of this layout.
    static void addRow(AggregateResult& result, const std::string& key, std::uint64_t first,
                       std::uint64_t second, std::uint64_t bytes);

  protected:
    // Fills `result` (empty on entry) with the rows for this request. Returns 0 on success.
    virtual int computeRows(const ReportRequest& request, AggregateResult& result) = 0;
    // Adds a column after the four of every result (a subclass's constructor calls it); the
    // subclass fills it for each row it adds.
    void addColumn(const std::string& name, OutputColumn::Kind kind);

  private:
    static AggregateResult makeColumns(std::vector<std::unique_ptr<OutputColumn>>& owner);

    std::vector<std::unique_ptr<OutputColumn>> columns_;
    std::mutex mutex_;
};

}  // namespace qxreports
