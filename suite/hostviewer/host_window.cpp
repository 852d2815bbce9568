/*
 * Shows the one report a loaded plug-in offers and runs it on demand. The constructor builds the
 * list, the read-only request field, the run button and the status label. It fills them from the
 * plug-in and from the request kept in QSettings under "LastRequest/<symbolic name>". runReport is
 * reached from the button or by activating the row. It chooses adapters from the flow store and
 * builds the dialog's request, then keeps the request the dialog produces and hands it to the
 * report runner, whose page is opened. Without a loaded plug-in the button is disabled and
 * runReport returns at once.
 */
#include "suite/hostviewer/host_window.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "suite/hostviewer/adapter_choice.h"
#include "suite/hostviewer/host_request.h"

namespace hostviewer {

namespace {

// Key of a report's kept request; lastRequest and runReport both build it here, so reading,
// writing and removing always use the same name.
QString LastRequestKey(const QString& reportName) {
    return QStringLiteral("LastRequest/") + reportName;
}

}  // namespace

HostWindow::HostWindow(std::shared_ptr<ReportPlugin> plugin, ReportRunner runner, QString store,
                       QWidget* parent)
    : QWidget(parent),
      plugin_(std::move(plugin)),
      runner_(std::move(runner)),
      store_(std::move(store)) {
    setObjectName(QStringLiteral("HostWindow"));
    setWindowTitle(QStringLiteral("Flowtally reports"));
    auto* layout = new QVBoxLayout(this);

    reports_ = new QTreeWidget(this);
    reports_->setObjectName(QStringLiteral("reports"));
    reports_->setHeaderLabels(
        {QStringLiteral("Report"), QStringLiteral("Title"), QStringLiteral("Description")});
    reports_->setRootIsDecorated(false);
    // Every column as wide as its longest text, also after the style or font changes; a
    // scroll bar rather than a cut when the window is narrower.
    reports_->header()->setStretchLastSection(false);
    reports_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(reports_);

    request_ = new QLineEdit(this);
    request_->setObjectName(QStringLiteral("request"));
    request_->setReadOnly(true);
    layout->addWidget(new QLabel(QStringLiteral("Last request:"), this));
    layout->addWidget(request_);

    run_ = new QPushButton(QStringLiteral("&Run report..."), this);
    run_->setObjectName(QStringLiteral("run"));
    layout->addWidget(run_);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    status_->setWordWrap(true);
    layout->addWidget(status_);

    // The button and activating the row lead to the same run.
    connect(run_, &QPushButton::clicked, this, &HostWindow::runReport);
    connect(reports_, &QTreeWidget::itemActivated, this, &HostWindow::runReport);

    // On a failed load no row is added and reportName_ stays empty; the status shows the loader's
    // reason instead.
    if (!plugin_->loaded()) {
        run_->setEnabled(false);
        showStatus(
            QStringLiteral("No report plug-in: %1").arg(QString::fromStdString(plugin_->error())));
        return;
    }
    // The plug-in's texts are in the local 8-bit encoding, as is the request passed to and from it
    // in runReport.
    reportName_ = QString::fromLocal8Bit(plugin_->symbolicName());
    auto* row =
        new QTreeWidgetItem(reports_, {reportName_, QString::fromLocal8Bit(plugin_->title()),
                                       QString::fromLocal8Bit(plugin_->description())});
    reports_->setCurrentItem(row);
    request_->setText(lastRequest());
    if (!runner_.available())
        showStatus(QStringLiteral("The report runner is not built; requests are only kept."));
}

QString HostWindow::lastRequest() const {
    return QSettings().value(LastRequestKey(reportName_)).toString();
}

void HostWindow::runReport() {
    if (!plugin_->loaded())
        return;
    // A note from the adapter choice, such as the machine's adapters being offered because the
    // store cannot be read, is put before the final status.
    const AdapterChoice adapters = ChooseAdapters(store_);
    const RunReportRequest forPlugin =
        hostviewer::ForRunReport(lastRequest(), adapters.names, QDateTime::currentDateTime());
    QString note = adapters.note.isEmpty() ? QString() : adapters.note + u'\n';
    // A kept request that can no longer be handed over would refuse every later run: it goes,
    // and the operator is told.
    if (forPlugin.droppedLastRequest) {
        // The limit shown is one less than the buffer capacity: ReportPlugin::runReport needs room
        // for the terminating NUL. The tests expect 4095 here.
        note += QStringLiteral(
                    "The last request (%1 characters) was dropped: with the adapters list it "
                    "exceeds the report's limit of %2 characters.\n")
                    .arg(lastRequest().size())
                    .arg(PolyviewRequestCapacity - 1);
        // Once removed, later runs start without it and show no further note.
        QSettings().remove(LastRequestKey(reportName_));
        request_->clear();
    }
    std::string request = forPlugin.text.toLocal8Bit().toStdString();
    // 1 means `request` now holds the dialog's new request and 0 means cancelled. Any other value
    // counts as refused, including the -1 ReportPlugin returns for a request too long for its
    // buffer.
    const int result = plugin_->runReport(request);
    if (result != 1) {
        showStatus(note + (result == 0 ? QStringLiteral("Cancelled.")
                                       : QStringLiteral("The report's request was refused.")));
        return;
    }
    // Only an accepted request is kept, so a cancelled or refused run leaves the kept one
    // untouched.
    const QString produced = QString::fromLocal8Bit(request);
    QSettings().setValue(LastRequestKey(reportName_), produced);
    request_->setText(produced);

    const RunOutcome outcome = runner_.run(produced, reportName_);
    showStatus(note + outcome.message);
    // The URL is empty when no page was written and no server is set, so nothing is opened then.
    if (outcome.pageUrl.isValid())
        QDesktopServices::openUrl(outcome.pageUrl);
}

void HostWindow::showStatus(const QString& text) {
    status_->setText(text);
}

}  // namespace hostviewer
