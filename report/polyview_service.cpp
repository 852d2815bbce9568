#include "report/polyview_service.h"

#include <ace/Log_Msg.h>

#include <new>

#include "ktbmain/ktb_exceptions.h"
#include "report/report_errors.h"

namespace {

[[noreturn]] void failInit(const char* file, int line, const char* id) {
    int error = polyview::failureErrorNumber();
    std::string text = polyview::messageText(id);
    polyview::logError(file, line, error, "Pol-y-view::init | %s\n", text);
    throw KTB_BadServiceInitializationException(text);
}

}  // namespace

PolyviewService::PolyviewService(ACE_Thread_Manager* threadManager,
                                 ACE_Message_Queue<ACE_MT_SYNCH>* queue)
    : BaseTaskModule(threadManager, queue, "PolyviewService") {}

PolyviewService::~PolyviewService() = default;

int PolyviewService::init(int argc, char** argv) {
    if (BaseTaskModule::init(argc, argv) != 0)
        failInit(__FILE__, __LINE__, "FT_PV00003");
    if (report.init(argc, argv) != 0)
        failInit(__FILE__, __LINE__, "FT_PV00004");
    return 0;
}

// The deleter frees the service in the library that allocated it.
extern "C" void _gobble_PolyviewService(void* p) {
    ACE_Service_Object* _p = static_cast<ACE_Service_Object*>(p);
    ACE_ASSERT(_p != 0);
    delete _p;
}

extern "C" ACE_Service_Object* _make_PolyviewService(ACE_Service_Object_Exterminator* gobbler) {
    if (gobbler != nullptr)
        *gobbler = _gobble_PolyviewService;
    return new (std::nothrow) PolyviewService(nullptr, nullptr);
}
