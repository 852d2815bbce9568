/*
 * Fetches message texts from the language file through the KTB_Log_Msg singleton. It turns each
 * initialisation failure into a logged error followed by a thrown
 * KTB_BadServiceInitializationException that carries the same text.
 */
#include "report/report_errors.h"

#include "suite/ktbmain/error_log.h"
#include "suite/ktbmain/ktb_exceptions.h"
#include "suite/ktbmain/ktb_installation.h"
#include "suite/ktbmain/ktb_log_msg.h"
#include "suite/ktbmain/message_format.h"

namespace qxreport {

namespace {

[[noreturn]] void raise(int error, const char* format, const std::string& text,
                        ktb::SourcePosition where) {
    // The log entry comes first, so the failure is recorded even when the exception is caught
    // without reporting.
    ktb::logError(error, format, text, where);
    throw KTB_BadServiceInitializationException(text);
}

}  // namespace

std::string messageText(const char* id) {
    return KTB_Log_Msg::instance()->get_lang_template(id, 1);
}

std::string messageText(const char* id, const std::string& argument) {
    return ktb::formatMessage(KTB_Log_Msg::instance()->get_lang_template(id, 1), argument);
}

void failInit(const char* format, const char* id, ktb::SourcePosition where) {
    // Read before the message is fetched, so the logged number is the one the caller's failure
    // left behind and not one set while fetching the text.
    const int error = ktb::lastErrorNumber();
    raise(error, format, messageText(id), where);
}

void failInit(const char* format, const char* id, const std::string& argument,
              ktb::SourcePosition where) {
    const int error = ktb::lastErrorNumber();
    raise(error, format, messageText(id, argument), where);
}

}  // namespace qxreport
