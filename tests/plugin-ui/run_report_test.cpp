// RunReport as a host calls it: the library loaded with dlopen(), the request in a host
// buffer, the modal dialog answered by the operator (this test) with changed values.
#include <dlfcn.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstring>
#include <functional>

#include "plugin/polyview_exports.h"

namespace {

using RunReportFn = int (*)(char*);

// The request as a host hands it over: a query string starting with '?', with adapters_list giving
// the adapter choices and the other fields the initial values.
const char* const IncomingRequest =
    "?period_from=20240301080000&period_to=20240301170000&adapters_list=(eth0,ppp0)"
    "&adapter_name=eth0&protocol=udp&service=domain&source_host_mask="
    "&source_address_mask=10.1.*.*&dest_host_mask=&dest_address_mask=";

// Waits for the plug-in's dialog to become the active modal window, then acts on it once.
class DialogOperator {
  public:
    // Polls every 10 ms, because the test gets no other chance to act while runReport_ is blocked
    // in the dialog. It ignores any modal widget that is not the active PolyviewDlg, such as a
    // message box, and stops the timer before acting so a later tick cannot act a second time.
    explicit DialogOperator(std::function<void(QDialog*)> act) : act_(std::move(act)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || dialog->objectName() != "PolyviewDlg" || !dialog->isActiveWindow())
                return;
            timer_.stop();
            seen_ = true;
            act_(dialog);
        });
        timer_.start();
    }
    // Lets a test fail when the dialog never appeared, rather than passing on values the plug-in
    // returned without asking.
    bool sawDialog() const { return seen_; }

  private:
    std::function<void(QDialog*)> act_;
    QTimer timer_;
    bool seen_ = false;
};

// Selects item `index` with keys, as an operator would (Home, then Down `index` times), so the
// combo box's own key handling runs; index 0 is just Home.
void choose(QDialog* dialog, const char* name, int index) {
    auto* box = dialog->findChild<QComboBox*>(name);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(box, Qt::Key_Down);
}

// Types as the operator does: each key goes to whatever holds the focus at that moment.
void typeIntoFocus(const QString& text) {
    // Each character goes to the focus widget at that moment; the expected request shows "192168"
    // typed into the destination frame coming out as 192.168.*.*.
    for (QChar c : text)
        QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
}

}  // namespace

// Each slot is run by QtTest in turn against the same loaded plug-in.
class RunReportTest : public QObject {
    Q_OBJECT

  private:
    void* library_ = nullptr;
    RunReportFn runReport_ = nullptr;
    QTemporaryDir settings_;

  private slots:
    void initTestCase() {
        // Points user settings at a temporary directory, so the history the plug-in writes never
        // touches the real user settings and each run starts empty.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_.path());
        // RTLD_NOW resolves every symbol at load, so an unresolved symbol fails here rather than
        // in the middle of a dialog; RTLD_LOCAL keeps the plug-in's symbols out of global lookup.
        library_ = dlopen(POLYVIEW_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(library_, dlerror());
        runReport_ = reinterpret_cast<RunReportFn>(dlsym(library_, "RunReport"));
        QVERIFY(runReport_);
    }

    void cleanupTestCase() {
        if (library_)
            dlclose(library_);
    }

    // An accepted dialog makes RunReport return 1 and rewrite the buffer in place: the expected
    // result begins with the CGI path and report_name, drops adapters_list, and keeps both period
    // fields.
    void acceptedDialogWritesTheNewRequest() {
        char request[PolyviewRequestCapacity];
        std::strcpy(request, IncomingRequest);
        DialogOperator op([](QDialog* dialog) {
            auto* adapter = dialog->findChild<QComboBox*>("cbxAdapter");
            adapter->setFocus();
            // Selecting the current text first makes the typed "ppp0" replace eth0 instead of
            // being appended to it.
            adapter->lineEdit()->selectAll();
            QTest::keyClicks(adapter, "ppp0");
            choose(dialog, "cbxProtocol", 2);
            auto* service = dialog->findChild<QLineEdit*>("edPorts");
            service->setFocus();
            service->selectAll();
            QTest::keyClicks(service, "ftp");
            // With cbxSrc on index 0 and "web*" typed into edSrcHost, the expected request carries
            // source_host_mask=web* and an empty source_address_mask in place of the incoming
            // 10.1.*.*.
            choose(dialog, "cbxSrc", 0);
            auto* sourceHost = dialog->findChild<QLineEdit*>("edSrcHost");
            sourceHost->setFocus();
            QTest::keyClicks(sourceHost, "web*");
            choose(dialog, "cbxDest", 1);
            dialog->findChild<QWidget*>("ipDest")->setFocus();
            typeIntoFocus("192168");
            // Enter while the address frame holds the focus: it records its text before closing.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        QCOMPARE(runReport_(request), 1);
        QVERIFY(op.sawDialog());
        QCOMPARE(QByteArray(request),
                 QByteArray("/cgi-bin/Tabulon.exe?report_name=poly_view&period_from=20240301080000"
                            "&period_to=20240301170000&adapter_name=ppp0&protocol=tcp&service=ftp"
                            "&source_host_mask=web*&source_address_mask=&dest_host_mask="
                            "&dest_address_mask=192.168.*.*"));
        // The plug-in's history is read back from the same scope that initTestCase redirected.
        QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Quellmark", "Flowtally");
        QCOMPARE(store.value("Plugins/poly_view/DestinationIPHistory/Item0").toString(),
                 QString("192.168.*.*"));
        // The source frame was never visited, so it recorded nothing.
        QVERIFY(!store.contains("Plugins/poly_view/SourceIPHistory/Item0"));
    }

    // Fills the buffer with 'x' past the terminator, so the full-buffer comparison would catch a
    // write anywhere in it, not just a change to the string.
    void cancelledDialogLeavesTheBuffer() {
        char request[PolyviewRequestCapacity];
        std::memset(request, 'x', sizeof request);
        std::strcpy(request, IncomingRequest);
        const QByteArray before(request, sizeof request);
        DialogOperator op([](QDialog* dialog) {
            auto* service = dialog->findChild<QLineEdit*>("edPorts");
            service->setFocus();
            QTest::keyClicks(service, "changed");
            dialog->findChild<QPushButton*>("bCancel")->click();
        });
        QCOMPARE(runReport_(request), 0);
        QVERIFY(op.sawDialog());
        QCOMPARE(QByteArray(request, sizeof request), before);
    }

    // With period_from alone, pressing OK is refused with a message and the dialog stays open; the
    // result is still 0 and the buffer unchanged.
    void refusedIntervalKeepsTheDialogOpen() {
        char request[PolyviewRequestCapacity];
        std::strcpy(request, "?period_from=20240301080000&adapters_list=(eth0)");
        QStringList messages;
        // A second timer handles the message box, because DialogOperator acts only once: it
        // records the text, clicks Ok, and 50 ms later cancels whatever modal dialog is then
        // active.
        QTimer boxes;
        boxes.setInterval(10);
        connect(&boxes, &QTimer::timeout, [&messages] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                messages.append(box->text());
                box->button(QMessageBox::Ok)->click();
                // The operator gives up after the message.
                QTimer::singleShot(50, [] {
                    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                        dialog->findChild<QPushButton*>("bCancel")->click();
                });
            }
        });
        boxes.start();
        DialogOperator op([](QDialog* dialog) { dialog->findChild<QPushButton*>("bOK")->click(); });
        QCOMPARE(runReport_(request), 0);
        // Exactly one message shows that OK was refused once and not retried.
        QCOMPARE(messages,
                 QStringList({"Error: Start time is greater than or equal to End time!"}));
        QCOMPARE(QByteArray(request),
                 QByteArray("?period_from=20240301080000&adapters_list=(eth0)"));
    }
};

// QTEST_MAIN supplies the QApplication that the plug-in's widgets need.
QTEST_MAIN(RunReportTest)
#include "run_report_test.moc"
