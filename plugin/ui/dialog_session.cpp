// The plug-in's user interface behind its entry point: one parameters dialog per call.
#include "dialog_session.h"

#include "polyview_dlg.h"

int runDialogSession(const RequestParameters& in, RequestChoices& out) {
    TPolyviewDlg dialog;
    dialog.Fill(in);
    if (dialog.exec() != QDialog::Accepted)
        return 0;
    out = dialog.ReadBack();
    return 1;
}
