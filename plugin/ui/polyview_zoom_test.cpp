// The parameters dialog at 200% zoom, as on a high-density screen: the address frame's border
// stays whole and a time fits its picker. Saves pictures of the dialog and of the source
// address frame beside each other in the build folder.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLineEdit>
#include <QLocale>
#include <QTimeEdit>
#include <QtTest>

#include <memory>

#include "plugin/request_parameters.h"
#include "plugin/ui/ip_addr_edit.h"
#include "plugin/ui/polyview_dlg.h"
#include "plugin/ui/test_support.h"

using polyview::ShowActive;
using polyview::TemporarySettingsStore;

class PolyviewZoomTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TemporarySettingsStore> store_;
    std::unique_ptr<TPolyviewDlg> dlg_;

    static QString besideScreenshot(const QString& name) {
        return QFileInfo(QStringLiteral(SCREENSHOT_PATH)).dir().filePath(name);
    }

  private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale::c());
        store_ = std::make_unique<TemporarySettingsStore>();
        RequestParameters in;
        in.period_from = "20240101080000";
        in.period_to = "20240102235959";
        in.adapters_list = "(eth0,ppp0)";
        in.adapter_name = "eth0";
        in.protocol = "tcp";
        in.service = "ftp";
        in.source_address_mask = "192.168.100.*";
        in.dest_host_mask = "gw*";
        dlg_ = std::make_unique<TPolyviewDlg>(nullptr, QDir::tempPath());
        dlg_->Fill(in);
        QVERIFY(ShowActive(dlg_.get()));
        QCOMPARE(dlg_->devicePixelRatio(), 2.0);
    }

    void cleanupTestCase() {
        dlg_.reset();
        store_.reset();
    }

    void screenshots() {
        QVERIFY(dlg_->grab().save(besideScreenshot("polyview_dialog_200.png")));
        QVERIFY(dlg_->findChild<QWidget*>("ipSrc")->grab().save(SCREENSHOT_PATH));
    }

    // The frame is one pixel wide: two device pixels at this zoom, all around.
    void addressFrameBorderIsWhole() {
        auto* pEdit = dlg_->findChild<TQXMIPAddrEdit*>("ipSrc")->findChild<QFrame*>("pEdit");
        const QImage image = pEdit->grab().toImage();
        QCOMPARE(image.size(), pEdit->size() * 2);
        const QString off =
            polyview::FirstPixelOffBorder(image, pEdit->palette().color(QPalette::WindowText), 2);
        QVERIFY2(off.isEmpty(), qPrintable("border pixel " + off + " is painted over"));
    }

    // The text field of each time picker holds its whole text, its own margins (2 pixels each
    // side) and a pixel to spare each side.
    void timeFitsItsPicker() {
        for (const char* name : {"dtpStartT", "dtpEndT"}) {
            auto* field = dlg_->findChild<QTimeEdit*>(name)->findChild<QLineEdit*>();
            QVERIFY(field);
            const int needed = field->fontMetrics().horizontalAdvance(field->text()) + 6;
            QVERIFY2(field->width() >= needed,
                     qPrintable(QStringLiteral("%1: %2 of %3 pixels for \"%4\"")
                                    .arg(name)
                                    .arg(field->width())
                                    .arg(needed)
                                    .arg(field->text())));
        }
    }
};

int main(int argc, char* argv[]) {
    // Before the application exists: every window of the process is drawn at twice the size.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    PolyviewZoomTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "polyview_zoom_test.moc"
