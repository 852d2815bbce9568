#include "plugin/warning_box.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QString>

namespace polyview {

namespace {

void showBox(QMessageBox::Icon icon, const std::string& text, QWidget* owner) {
    // The display name falls back to the application name, which Qt takes from the host's
    // executable: the closest thing to the title of the host application.
    QMessageBox box(icon, QGuiApplication::applicationDisplayName(),
                    QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())),
                    QMessageBox::Ok, owner);
    box.exec();
}

}  // namespace

void showWarning(const std::string& text, QWidget* owner) {
    showBox(QMessageBox::Warning, text, owner);
}

void showMessage(const std::string& text, QWidget* owner) {
    showBox(QMessageBox::NoIcon, text, owner);
}

}  // namespace polyview
