#include "report/report_errors.h"

#include "ktbmain/ktb_installation.h"
#include "ktbmain/ktb_log_msg.h"
#include "ktbmain/message_format.h"

namespace polyview {

std::string messageText(const char* id) {
    return KTB_Log_Msg::instance()->get_lang_template(id, 1);
}

std::string messageText(const char* id, const std::string& argument) {
    return ktb::formatMessage(KTB_Log_Msg::instance()->get_lang_template(id, 1), argument);
}

int failureErrorNumber() {
    return ktb::lastErrorNumber();
}

void logError(const char* file, int line, int error, const char* format, const std::string& text) {
    KTB_Log_Msg* log = KTB_Log_Msg::instance();
    log->conditional_set(file, line, -1, error);
    log->log(LM_ERROR, format, text.c_str());
}

}  // namespace polyview
