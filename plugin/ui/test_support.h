// Helpers shared by the widget tests: a private per-user settings store, an answerer for
// message boxes, a shown, active host window for widgets that need real focus, and a look at
// the border of a rendered frame.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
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

// The first pixel of the outer `width` rings of `image` (in device pixels) whose colour is not
// `color`, as "x,y"; empty when the whole border has that colour.
inline QString FirstPixelOffBorder(const QImage& image, const QColor& color, int width) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const bool onBorder =
                x < width || y < width || x >= image.width() - width || y >= image.height() - width;
            if (onBorder && image.pixelColor(x, y).rgb() != color.rgb())
                return QStringLiteral("%1,%2").arg(x).arg(y);
        }
    }
    return QString();
}

}  // namespace polyview
