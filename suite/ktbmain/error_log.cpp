/*
 * Forwards one error to the shared logger, with the source position and error number set before
 * the message is written.
 */
#include "suite/ktbmain/error_log.h"

#include "suite/ktbmain/ktb_log_msg.h"

namespace ktb {

void logError(int error, const char* format, const std::string& text, ktb::SourcePosition where) {
    KTB_Log_Msg* log = KTB_Log_Msg::instance();
    // Set first so the message logged next carries this position and error.
    log->conditional_set(where.file, where.line, -1, error);
    log->log(LM_ERROR, format, text.c_str());
}

}  // namespace ktb
