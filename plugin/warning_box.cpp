#include "plugin/warning_box.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QString>

namespace polyview {

void showWarning(const std::string& text, QWidget* owner) {
    // The display name falls back to the application name, which Qt takes from the host's
    // executable: the closest thing to the title of the host application.
    QMessageBox box(QMessageBox::Warning, QGuiApplication::applicationDisplayName(),
                    QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())),
                    QMessageBox::Ok, owner);
    box.exec();
}

}  // namespace polyview
