#include "plugin/application_scope.h"

#include <cerrno>

#include <QApplication>

namespace polyview {

namespace {

// Qt keeps references to argc and argv for the application's whole life.
int argumentCount = 1;
char* arguments[] = {program_invocation_name, nullptr};

}  // namespace

ApplicationScope::ApplicationScope() {
    if (!QCoreApplication::instance())
        own_ = std::make_unique<QApplication>(argumentCount, arguments);
}

ApplicationScope::~ApplicationScope() = default;

bool ApplicationScope::canShowWidgets() const {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

}  // namespace polyview
