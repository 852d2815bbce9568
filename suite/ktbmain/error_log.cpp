#include "suite/ktbmain/error_log.h"

#include "suite/ktbmain/ktb_log_msg.h"

namespace ktb {

void logError(int error, const char* format, const std::string& text, std::source_location where) {
    KTB_Log_Msg* log = KTB_Log_Msg::instance();
    log->conditional_set(where.file_name(), static_cast<int>(where.line()), -1, error);
    log->log(LM_ERROR, format, text.c_str());
}

}  // namespace ktb
