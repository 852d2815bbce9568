// The plug-in's one way of telling the operator something went wrong: a modal message box
// with the warning icon, an OK button and the application title as caption.
#pragma once

#include <string>

class QWidget;

namespace polyview {

// Blocks until the operator closes the box. `owner` may be null. Needs a QApplication.
void showWarning(const std::string& text, QWidget* owner = nullptr);

}  // namespace polyview
