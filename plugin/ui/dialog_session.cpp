// The plug-in's user interface behind its entry point: one parameters dialog per call.
#include "plugin/dialog_session.h"

#include "plugin/ui/polyview_dlg.h"

namespace polyview {

int runDialogSession(const RequestParameters& in, RequestChoices& out) {
    TPolyviewDlg dialog;
    dialog.Fill(in);
    if (dialog.exec() != QDialog::Accepted)
        return 0;
    out = dialog.ReadBack();
    return 1;
}

}  // namespace polyview
