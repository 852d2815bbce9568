#include "suite/qxreportscommon/html_report.h"

#include "platform/text_mode_file.h"
#include "signedfile/signature_format.h"
#include "suite/ktbmain/ktb_exceptions.h"

namespace {

// The page does not show the signature: the block goes, and so does the "#" line that only
// exists to carry it.
std::string withoutSignature(std::string text) {
    size_t begin = text.find(signedfile::kBeginMarker);
    if (begin != std::string::npos) {
        size_t end = text.find(signedfile::kEndMarker, begin + 1);
        if (end != std::string::npos)
            text.erase(begin, end + signedfile::kEndMarker.size() - begin);
    }
    if (text.rfind("#\n", 0) == 0)
        text.erase(0, 2);
    return text;
}

}  // namespace

HtmlReport::HtmlReport(std::string templatePath) : templatePath_(std::move(templatePath)) {}

void HtmlReport::reset() {
    keywords_.clear();
}

void HtmlReport::addKeyword(const std::string& key, const std::string& value) {
    if (!key.empty())
        keywords_[key] = value;
}

void HtmlReport::useTemplateText(std::string text) {
    givenTemplate_ = std::move(text);
}

void HtmlReport::processReport() {
    if (givenTemplate_) {
        // Used once: the next page's template must be given (and checked) again.
        result_ = fill(*givenTemplate_);
        givenTemplate_.reset();
        return;
    }
    std::optional<std::string> text = platform::readTextFile(templatePath_);
    if (!text)
        throw KTB_ErrorException("HtmlReport: the template " + templatePath_ + " cannot be read");
    result_ = fill(*text);
}

std::string HtmlReport::fill(const std::string& templateText) const {
    std::string text = withoutSignature(templateText);
    std::string page;
    page.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        // The longest keyword that starts here wins, so "#A#" never hides "#A#B#".
        const std::pair<const std::string, std::string>* match = nullptr;
        for (const auto& entry : keywords_) {
            if (text.compare(i, entry.first.size(), entry.first) == 0 &&
                (match == nullptr || entry.first.size() > match->first.size())) {
                match = &entry;
            }
        }
        if (match != nullptr) {
            page += match->second;
            i += match->first.size();
        } else {
            page += text[i++];
        }
    }
    return page;
}
