// The report's check of its signed template before any page is written.
#include "report/polyview_report.h"

#include "report/report_errors.h"
#include "signedfile/signed_text.h"
#include "suite/qxreportscommon/qx_exceptions.h"

int PolyviewReport::verifyTemplate() {
    std::int32_t crc = 0;
    if (signedfile::checkSignedFile(templatePath, crc) != 0) {
        throw QXFileCrcFailed(qxreport::messageText("FT_COMMON00011", templatePath));
    }
    return 0;
}
