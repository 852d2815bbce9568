// Stands in for the parameters dialog while the plug-in is built without its user interface:
// every session ends as if the operator had cancelled, so the host's request stays unchanged.
#include "plugin/dialog_session.h"

namespace polyview {

int runDialogSession(const RequestParameters&, RequestChoices&) {
    return 0;
}

}  // namespace polyview
