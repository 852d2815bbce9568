// Stands in for the parameters dialog while the plug-in is built without its user interface:
// every session ends as if the operator had cancelled, so the host's request stays unchanged.
#include "dialog_session.h"

int runDialogSession(const RequestParameters&, RequestChoices&) {
    return 0;
}
