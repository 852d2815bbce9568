// The one call from the plug-in's entry point into its user interface: fill the parameters
// dialog from a parsed request, show it modally and, when the operator confirms it, hand the
// chosen values back. The dialog is created and destroyed inside the call.
#pragma once

#include "plugin/request_choices.h"
#include "plugin/request_parameters.h"

namespace polyview {

// Returns 1 when the operator pressed OK (`out` then holds the nine values), 0 when the
// dialog was cancelled or closed (`out` is left alone). Needs a QApplication to exist.
int runDialogSession(const RequestParameters& in, RequestChoices& out);

}  // namespace polyview
