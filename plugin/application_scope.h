// Makes sure a QApplication exists for the length of one call into the plug-in. A host that
// runs Qt itself keeps its own application object; for any other host the plug-in creates
// one for the call and destroys it again before returning.
#pragma once

#include <memory>

class QApplication;

namespace polyview {

class ApplicationScope {
  public:
    ApplicationScope();
    ~ApplicationScope();
    ApplicationScope(const ApplicationScope&) = delete;
    ApplicationScope& operator=(const ApplicationScope&) = delete;

    // False inside a host whose Qt application object cannot show widgets (a core-only one).
    bool canShowWidgets() const;

  private:
    std::unique_ptr<QApplication> own_;
};

}  // namespace polyview
