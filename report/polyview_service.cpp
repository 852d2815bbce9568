/*
 * Hosts the Poly-View report in a task module. init brings up the module first and then the
 * report. The extern "C" factory and deleter let the ACE service configurator create and destroy
 * the object.
 */
#include "report/polyview_service.h"

#include <ace/Log_Msg.h>

#include <new>

#include "report/report_errors.h"

PolyviewService::PolyviewService(ACE_Thread_Manager* threadManager,
                                 ACE_Message_Queue<ACE_MT_SYNCH>* queue)
    : BaseTaskModule(threadManager, queue, "PolyviewService") {}

PolyviewService::~PolyviewService() = default;

int PolyviewService::init(int argc, char** argv) {
    // Both failures are logged with the service's own prefix.
    if (BaseTaskModule::init(argc, argv) != 0)
        qxreport::failInit("Pol-y-view::init | %s\n", "FT_PV00003");
    // Reached only when the module initialised, since failInit never returns.
    if (report.init(argc, argv) != 0)
        qxreport::failInit("Pol-y-view::init | %s\n", "FT_PV00004");
    return 0;
}

// The deleter frees the service in the library that allocated it.
extern "C" void _gobble_PolyviewService(void* p) {
    // Deletes through the ACE_Service_Object pointer that the factory handed out.
    ACE_Service_Object* _p = static_cast<ACE_Service_Object*>(p);
    ACE_ASSERT(_p != 0);
    delete _p;
}

extern "C" ACE_Service_Object* _make_PolyviewService(ACE_Service_Object_Exterminator* gobbler) {
    if (gobbler != nullptr)
        *gobbler = _gobble_PolyviewService;
    // The service gets no thread manager or queue; nothrow yields null on allocation failure.
    return new (std::nothrow) PolyviewService(nullptr, nullptr);
}
