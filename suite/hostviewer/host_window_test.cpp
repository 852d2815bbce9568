// The host viewer with the real plug-in: the listed report, a run through the plug-in's
// dialog that keeps the produced request, and the hand-over to a report runner.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <functional>
#include <memory>

#include "suite/flow/flow_literal.h"
#include "suite/flowstore/flow_store.h"
#include "suite/hostviewer/host_request.h"
#include "suite/hostviewer/host_window.h"
#include "suite/hostviewer/report_plugin.h"
#include "suite/hostviewer/report_runner.h"

using hostviewer::HostWindow;
using hostviewer::ReportPlugin;
using hostviewer::ReportRunner;
using hostviewer::RunOutcome;

namespace {

// Presses a button of the plug-in's dialog once it is the active modal window.
void pressInDialog(const char* button) {
    // The timer lives on the heap because the caller returns before the dialog appears. It deletes
    // itself once it has found the dialog.
    auto* timer = new QTimer;
    timer->setInterval(10);
    // Polls every 10 ms. runReport blocks inside the dialog, so these timeouts fire from the
    // dialog's own event loop.
    QObject::connect(timer, &QTimer::timeout, [timer, button] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != "PolyviewDlg")
            return;
        timer->stop();
        timer->deleteLater();
        // Any window other than the plug-in's dialog, identified by its object name, is ignored
        // until the dialog is the active modal one.
        dialog->findChild<QPushButton*>(button)->click();
    });
    timer->start();
}

// Runs the window's report, pressing `button` in the plug-in's dialog after `inspect` has seen
// it. Returns whether the dialog was shown.
bool runThroughDialog(HostWindow& window, const char* button,
                      const std::function<void(QDialog*)>& inspect = {}) {
    // Unlike pressInDialog, the timer here is on the stack: it only has to live through the
    // runReport call below.
    bool shown = false;
    QTimer timer;
    timer.setInterval(10);
    // `shown` stays false when the window never opens the dialog, for example when no plug-in is
    // loaded.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != "PolyviewDlg")
            return;
        timer.stop();
        shown = true;
        if (inspect)
            inspect(dialog);
        dialog->findChild<QPushButton*>(button)->click();
    });
    timer.start();
    // Returns only after the button press has closed the dialog and the run has finished.
    window.runReport();
    return shown;
}

// The window's key for a report named poly_view. The tests write and remove it directly to prepare
// or clean up a kept request.
const char LastRequestKey[] = "LastRequest/poly_view";

// The adapters the plug-in's dialog lists when the window runs the report.
QStringList adaptersListed(HostWindow& window) {
    QStringList listed;
    // Cancelling keeps the kept request and the runner out of it, so only the listing matters.
    runThroughDialog(window, "bCancel", [&listed](QDialog* dialog) {
        auto* box = dialog->findChild<QComboBox*>("cbxAdapter");
        for (int i = 0; box && i < box->count(); ++i)
            listed.append(box->itemText(i));
    });
    return listed;
}

bool writeScript(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text);
    file.close();
    // The runner is started directly, so the script must be executable by its owner.
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

}  // namespace

class HostWindowTest : public QObject {
    Q_OBJECT

  private:
    // Holds both the settings file and any runner scripts or pages. It is removed when the test
    // object is destroyed.
    QTemporaryDir dir_;
    std::shared_ptr<ReportPlugin> plugin_;

  private slots:
    void initTestCase() {
        QCoreApplication::setOrganizationName("Quellmark");
        QCoreApplication::setApplicationName("HostViewerTest");
        // Redirects the user's native settings into the temporary folder, so kept requests never
        // touch the real settings. Every test shares them, in declaration order.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
        // The plug-in is loaded once for all tests; POLYVIEW_LIBRARY_DIR comes from the build and
        // serves as the fallback folder.
        plugin_ = std::make_shared<ReportPlugin>("libPolyview.so", POLYVIEW_LIBRARY_DIR);
        QVERIFY2(plugin_->loaded(), plugin_->error().c_str());
    }

    // The runner path does not exist, so these windows can only keep requests.
    void listsTheReport() {
        HostWindow window(plugin_, ReportRunner(dir_.path() + "/no-runner", dir_.path()));
        auto* reports = window.findChild<QTreeWidget*>("reports");
        QCOMPARE(reports->topLevelItemCount(), 1);
        QTreeWidgetItem* row = reports->topLevelItem(0);
        QCOMPARE(row->text(0), QString("poly_view"));
        QCOMPARE(row->text(1), QString("Poly-View"));
        QCOMPARE(row->text(2), QString("Poly-View report..."));
    }

    void keepsTheProducedRequest() {
        HostWindow window(plugin_, ReportRunner(dir_.path() + "/no-runner", dir_.path()));
        window.show();
        // Cancelling first shows that a cancelled run keeps nothing.
        pressInDialog("bCancel");
        window.runReport();
        QCOMPARE(window.findChild<QLabel*>("status")->text(), QString("Cancelled."));
        QCOMPARE(window.lastRequest(), QString());

        pressInDialog("bOK");
        window.runReport();
        const QString kept = window.lastRequest();
        QVERIFY2(kept.startsWith("/cgi-bin/Tabulon.exe?report_name=poly_view&period_from="),
                 qPrintable(kept));
        // The adapters list goes into the dialog's request only, never into the kept one.
        QVERIFY(!kept.contains("adapters_list"));
        QCOMPARE(window.findChild<QLineEdit*>("request")->text(), kept);
        // With no runner file, the status is the runner's message and not the constructor's.
        QCOMPARE(window.findChild<QLabel*>("status")->text(),
                 QString("The report runner %1 is not built; the request is kept.")
                     .arg(dir_.path() + "/no-runner"));

        // The next run starts from the kept request.
        pressInDialog("bOK");
        window.runReport();
        QCOMPARE(window.lastRequest(), kept);
    }

    // A kept request that no longer fits with the adapters is dropped with a word to the
    // operator; the dialog opens all the same, now and on every later run.
    void dropsAKeptRequestThatNoLongerFits() {
        // The 4200-character host mask alone exceeds the 4095-character limit. The request cannot
        // fit whatever adapters are added.
        const QString kept =
            "/cgi-bin/Tabulon.exe?report_name=poly_view&period_from="
            "20240301000000&period_to=20240302000000&source_host_mask=" +
            QString(4200, u'h');
        QSettings().setValue(LastRequestKey, kept);
        HostWindow window(plugin_, ReportRunner(dir_.path() + "/no-runner", dir_.path()));
        window.show();
        // The dialog still opens, with the request dropped, instead of the run being refused.
        QVERIFY(runThroughDialog(window, "bCancel"));
        QCOMPARE(window.findChild<QLabel*>("status")->text(),
                 QString("The last request (%1 characters) was dropped: with the adapters list "
                         "it exceeds the report's limit of 4095 characters.\nCancelled.")
                     .arg(kept.size()));
        QCOMPARE(window.lastRequest(), QString());
        QCOMPARE(window.findChild<QLineEdit*>("request")->text(), QString());

        // Nothing is kept now, so the second run shows no drop note.
        QVERIFY(runThroughDialog(window, "bCancel"));
        QCOMPARE(window.findChild<QLabel*>("status")->text(), QString("Cancelled."));
    }

    // A request string ends at a blank; the adapters reach the dialog all the same.
    void keepsTheAdaptersAfterAHostMaskWithABlank() {
        // Skipped on a machine without adapters, since the comparison would prove nothing.
        const QStringList adapters = hostviewer::LocalAdapters();
        if (adapters.isEmpty())
            QSKIP("this machine lists no network adapter");
        // A blank inside source_host_mask ends the request string. The adapters must still reach
        // the dialog's combo box.
        QSettings().setValue(LastRequestKey,
                             "/cgi-bin/Tabulon.exe?report_name=poly_view&period_from="
                             "20240301000000&period_to=20240302000000&adapter_name=&protocol="
                             "&service=&source_host_mask=my host&source_address_mask="
                             "&dest_host_mask=gw*&dest_address_mask=");
        HostWindow window(plugin_, ReportRunner(dir_.path() + "/no-runner", dir_.path()));
        window.show();
        QStringList listed;
        QVERIFY(runThroughDialog(window, "bCancel", [&listed](QDialog* dialog) {
            auto* box = dialog->findChild<QComboBox*>("cbxAdapter");
            for (int i = 0; box && i < box->count(); ++i)
                listed.append(box->itemText(i));
        }));
        // Both lists are sorted case-insensitively because the dialog's order need not match the
        // machine's.
        QStringList expected = adapters;
        expected.sort(Qt::CaseInsensitive);
        listed.sort(Qt::CaseInsensitive);
        QCOMPARE(listed, expected);
        // Removed so later tests start without a kept request.
        QSettings().remove(LastRequestKey);
    }

    // The dialog offers the adapters the store has flows of, those a report can take (the
    // collector's default name of an exporter's interface is not one).
    void offersTheAdaptersOfTheStore() {
        const QString store = dir_.path() + "/flows.db";
        using flowstore::flow;
        flowstore::openFlowStore(store.toStdString(), flowstore::OpenMode::ReadWrite)
            ->insert(
                {flow("20261201100000", "wan0", "10.0.0.1", "", "10.0.0.2", "", 6, 443, "", 1, 100),
                 flow("20261201100000", "lan_1", "10.0.0.1", "", "10.0.0.2", "", 6, 443, "", 1,
                      100),
                 flow("20261201100000", "192.0.2.1/3", "10.0.0.1", "", "10.0.0.2", "", 6, 443, "",
                      1, 100)});
        HostWindow window(plugin_, ReportRunner(dir_.path() + "/no-runner", dir_.path()), store);
        window.show();
        // The dialog lists lan_1 before wan0, so the adapters come sorted.
        QCOMPARE(adaptersListed(window), QStringList({"lan_1", "wan0"}));
        // A readable store adds no note, so the status is the plain cancel text.
        QCOMPARE(window.findChild<QLabel*>("status")->text(), QString("Cancelled."));
    }

    // Without a store to read, the machine's adapters are offered, and the operator is told.
    void offersTheMachinesAdaptersWithoutAStore() {
        // The file does not exist, so reading the store fails.
        const QString store = dir_.path() + "/missing.db";
        HostWindow window(plugin_, ReportRunner(dir_.path() + "/no-runner", dir_.path()), store);
        window.show();
        QStringList listed = adaptersListed(window);
        QStringList expected = hostviewer::LocalAdapters();
        listed.sort();
        expected.sort();
        QCOMPARE(listed, expected);
        // The middle of the message is the store's error text, so only its start and end are
        // checked.
        const QString status = window.findChild<QLabel*>("status")->text();
        QVERIFY2(status.startsWith("Adapters of this machine offered: the flow store " + store +
                                   " cannot be read ("),
                 qPrintable(status));
        QVERIFY2(status.endsWith(").\nCancelled."), qPrintable(status));
    }

    // The report list shows each column's text whole, also when the font grows after the
    // window was made.
    void sizesTheReportColumnsToTheirText() {
        HostWindow window(plugin_, ReportRunner(dir_.path() + "/no-runner", dir_.path()));
        QFont larger = window.font();
        // The font grows after construction, which is what ResizeToContents must follow.
        larger.setPointSize(larger.pointSize() * 2);
        window.setFont(larger);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* reports = window.findChild<QTreeWidget*>("reports");
        for (int column = 0; column < reports->columnCount(); ++column) {
            const QFontMetrics metrics(reports->font());
            const int text = metrics.horizontalAdvance(reports->topLevelItem(0)->text(column));
            const int header = reports->header()->sectionSizeHint(column);
            // Each column must be at least as wide as its cell text and its header's own size
            // hint.
            QVERIFY2(reports->columnWidth(column) >= qMax(text, header),
                     qPrintable(QString("column %1: %2 wide for text %3 and header %4")
                                    .arg(column)
                                    .arg(reports->columnWidth(column))
                                    .arg(text)
                                    .arg(header)));
        }
    }

    void runnerWritesThePage() {
        const QString runner = dir_.path() + "/tabulon";
        // The script writes its first argument into output/poly_view.html under its working
        // directory, the installation root.
        QVERIFY(writeScript(runner,
                            "#!/bin/sh\nmkdir -p output\n"
                            "printf '<html>%s</html>' \"$1\" > output/poly_view.html\n"));
        const RunOutcome outcome =
            ReportRunner(runner, dir_.path())
                .run("/cgi-bin/Tabulon.exe?report_name=poly_view&a=b c", "poly_view");
        QVERIFY(outcome.ran);
        QCOMPARE(outcome.exitCode, 0);
        QCOMPARE(outcome.pagePath, dir_.path() + "/output/poly_view.html");
        QCOMPARE(outcome.pageUrl, QUrl::fromLocalFile(outcome.pagePath));
        QFile page(outcome.pagePath);
        QVERIFY(page.open(QIODevice::ReadOnly));
        // The page shows the argument is only the query after '?', and the blank in "b c" survives
        // because no shell splits it.
        QCOMPARE(page.readAll(), QByteArray("<html>report_name=poly_view&a=b c</html>"));
    }

    // With a web server, the page is the request on that server; nothing runs here.
    void webServerRunsTheReport() {
        QTemporaryDir root;
        // The runner file is missing, yet a server address makes the runner available.
        const ReportRunner runner(dir_.path() + "/no-runner", root.path(), "http://127.0.0.1:8080");
        QVERIFY(runner.available());
        const RunOutcome outcome = runner.run(
            "/cgi-bin/Tabulon.exe?report_name=poly_view&period_from=20261201000000", "poly_view");
        QVERIFY(!outcome.ran);
        QVERIFY(outcome.pagePath.isEmpty());
        QCOMPARE(outcome.pageUrl.toString(),
                 QString("http://127.0.0.1:8080/cgi-bin/Tabulon.exe?report_name=poly_view&"
                         "period_from=20261201000000"));
        QCOMPARE(outcome.message, "Report page: " + outcome.pageUrl.toString());
        // An empty root proves that nothing ran or wrote a page locally.
        QVERIFY(QDir(root.path()).isEmpty());
    }

    void failingRunnerIsReported() {
        const QString runner = dir_.path() + "/failing";
        // The script writes to standard error and exits with status 3.
        QVERIFY(writeScript(runner, "#!/bin/sh\necho 'no such report' >&2\nexit 3\n"));
        const RunOutcome outcome = ReportRunner(runner, dir_.path()).run("?report_name=x", "x");
        QVERIFY(outcome.ran);
        QCOMPARE(outcome.exitCode, 3);
        QVERIFY(outcome.pagePath.isEmpty());
        // The message carries the exit status and the trimmed standard error.
        QCOMPARE(outcome.message, QString("The report runner failed (status 3): no such report"));
    }
};

// Creates the application, which QApplication::activeModalWidget and the windows need, and runs
// each private slot as a test.
QTEST_MAIN(HostWindowTest)
#include "host_window_test.moc"
