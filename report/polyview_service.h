// The service object through which the report runner hosts the Poly-View report: a task module
// of the suite that owns the report and initialises it with itself. The runner loads the
// library with the ACE service configurator (factory _make_PolyviewService) and reaches the
// report through ReportRegistry under "poly_view".
#pragma once

#include "report/polyview_report.h"
#include "suite/ktbmain/base_task_module.h"

class PolyviewService : public BaseTaskModule {
  public:
    PolyviewService(ACE_Thread_Manager* threadManager, ACE_Message_Queue<ACE_MT_SYNCH>* queue);
    ~PolyviewService() override;

    // Initialises the task module, then the report, with the same arguments. Returns 0; a
    // failure is logged and thrown as KTB_BadServiceInitializationException.
    int init(int argc, char** argv) override;

  private:
    PolyviewReport report;
};

// The factory in ACE's service-object form: stores the deleter in `gobbler` (when given) and
// returns a new service, or null when it cannot be allocated.
extern "C" ACE_Service_Object* _make_PolyviewService(ACE_Service_Object_Exterminator* gobbler);
