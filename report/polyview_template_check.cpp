// The report's check of its signed template before any page is written.
#include "report/polyview_report.h"

#include "platform/text_mode_file.h"
#include "report/report_errors.h"
#include "signedfile/signed_text.h"
#include "suite/qxreportscommon/qx_exceptions.h"

int PolyviewReport::verifyTemplate() {
    // One read serves the check and the page: checking one read and filling from another
    // would let a template replaced in between reach the page unchecked. Carriage returns do
    // not count for the signature, so the text-mode read gives the file's result.
    std::optional<std::string> text = platform::readTextFile(templatePath);
    std::int32_t crc = 0;
    if (!text || text->empty() || signedfile::checkSignedText(*text, crc) != 0) {
        throw QXFileCrcFailed(qxreport::messageText("FT_COMMON00011", templatePath));
    }
    html->useTemplateText(std::move(*text));
    return 0;
}
