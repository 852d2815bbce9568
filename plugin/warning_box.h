// The plug-in's ways of telling the operator something went wrong: modal message boxes with
// an OK button and the application title as caption, with or without the warning icon.
#pragma once

#include <string>

class QWidget;

namespace polyview {

// Blocks until the operator closes the box. `owner` may be null. Needs a QApplication.
void showWarning(const std::string& text, QWidget* owner = nullptr);

// The same box without an icon: a simple message.
void showMessage(const std::string& text, QWidget* owner = nullptr);

}  // namespace polyview
