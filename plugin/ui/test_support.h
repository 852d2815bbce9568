// Helpers shared by the widget tests: a private per-user settings store, an answerer for
// message boxes, and a shown, active host window for widgets that need real focus.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

namespace polyview {

// Points Qt's per-user settings at a fresh folder for the life of the object.
class TemporarySettingsStore {
  public:
    TemporarySettingsStore() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
    }
    QString path() const { return dir_.path(); }

  private:
    QTemporaryDir dir_;
};

// Closes every message box that becomes the active modal widget with OK, and keeps its text.
class MessageBoxAnswerer {
  public:
    MessageBoxAnswerer() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            texts_.append(box->text());
            captions_.append(box->windowTitle());
            icons_.append(box->icon());
            box->button(QMessageBox::Ok)->click();
        });
        timer_.start();
    }
    const QStringList& texts() const { return texts_; }
    const QStringList& captions() const { return captions_; }
    const QList<QMessageBox::Icon>& icons() const { return icons_; }

  private:
    QTimer timer_;
    QStringList texts_;
    QStringList captions_;
    QList<QMessageBox::Icon> icons_;
};

// Shows `w` and waits until it is the active window, so that focus changes reach it.
inline bool ShowActive(QWidget* w) {
    w->show();
    QApplication::setActiveWindow(w);
    w->activateWindow();
    return QTest::qWaitForWindowActive(w);
}

}  // namespace polyview
