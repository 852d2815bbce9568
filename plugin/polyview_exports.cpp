// The four entry points. No exception may cross into the host: each one ends here.
#include "plugin/polyview_exports.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "plugin/application_scope.h"
#include "plugin/dialog_session.h"
#include "plugin/request_string.h"
#include "plugin/string_table.h"
#include "plugin/warning_box.h"
#include "plugin/zel_parse_error.h"

void* PolyviewDlg = nullptr;
void* QXMIPAddrEdit = nullptr;
void* QXMHistoryWindow = nullptr;

namespace {

void copyText(std::string_view text, char* buffer) {
    // Text that would not fit in the host's buffer together with its NUL is not copied at all, and
    // the buffer keeps its contents.
    if (!buffer || text.size() >= PolyviewRequestCapacity)
        return;
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
}

void copyString(int id, char* buffer) {
    try {
        copyText(LoadStr(id), buffer);
    } catch (...) {
        // When loading the string throws, the buffer is left holding an empty string.
        if (buffer)
            buffer[0] = '\0';
    }
}

std::string symbolExpectedMessage(char expected) {
    const std::string format = LoadStr(StringId::RequestSymbolExpected);
    char text[256];
    // The loaded text serves as the printf format, with the expected symbol as its only argument.
    std::snprintf(text, sizeof text, format.c_str(), expected);
    return text;
}

std::string requestTooLongMessage(std::size_t length) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "Error: The new request string is too long (%zu characters, at most %d)!", length,
                  PolyviewRequestCapacity - 1);
    return text;
}

int runReport(char* request) {
    // Made first, so that an application the plug-in creates outlives the dialog and the message
    // boxes and goes only when this function returns.
    polyview::ApplicationScope application;
    RequestParameters parameters;
    try {
        parameters = ParseRequest(request);
    } catch (const ZEL_ParseError& error) {
        // A core-only host cannot show a message box, so the parse error is returned without one.
        if (application.canShowWidgets())
            polyview::showMessage(symbolExpectedMessage(error.expected()));
        return -1;
    }
    // Without widget support no dialog can run, so the request stays as it was and the result is
    // 0.
    if (!application.canShowWidgets())
        return 0;
    RequestChoices choices;
    if (polyview::runDialogSession(parameters, choices) != 1)
        return 0;
    const std::string url = BuildRequest(choices);
    // When storing fails, the operator is warned with the URL's length, and 0 is returned as for a
    // cancel.
    if (!StoreRequest(url, request, PolyviewRequestCapacity)) {
        polyview::showWarning(requestTooLongMessage(url.size()));
        return 0;
    }
    return 1;
}

}  // namespace

extern "C" {

char* GetSymbolicName(char* buffer) {
    copyText(PolyviewSymbolicName, buffer);
    return buffer;
}

void GetDescription(char* buffer) {
    copyString(StringId::Description, buffer);
}

void GetTitle(char* buffer) {
    copyString(StringId::Title, buffer);
}

int RunReport(char* request) {
    try {
        return runReport(request);
    } catch (...) {
        // Out of memory or a toolkit failure: the request stays as it was.
        return 0;
    }
}

}  // extern "C"
