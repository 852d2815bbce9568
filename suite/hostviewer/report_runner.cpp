/*
 * Turns a produced request into a report page in one of three ways. With a server address it only
 * builds the URL on that server. Without an executable runner it says the request is only kept.
 * Otherwise it runs the runner in the installation root with the request's query as its only
 * argument, and looks for the page the runner wrote, falling back to HTML the runner printed. Each
 * way fills a RunOutcome whose message is meant for the status line.
 */
#include "suite/hostviewer/report_runner.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>

#include "suite/hostviewer/host_request.h"

namespace hostviewer {

namespace {

// Five minutes. A runner still busy then is killed and reported as not run.
constexpr int RunnerTimeoutMs = 5 * 60 * 1000;

// A CGI response: headers, an empty line, the page.
QByteArray BodyOf(const QByteArray& response) {
    // The CRLF form is tried first. A split happens only where the part before the blank line
    // holds a ':', so HTML printed without headers comes back whole. Example: "Content-Type:
    // text/html\n\n<html>x</html>" gives "<html>x</html>".
    for (const QByteArray& separator : {QByteArray("\r\n\r\n"), QByteArray("\n\n")}) {
        const qsizetype at = response.indexOf(separator);
        if (at >= 0 && response.left(at).contains(':'))
            return response.mid(at + separator.size());
    }
    return response;
}

}  // namespace

ReportRunner::ReportRunner(QString runnerPath, QString installRoot, QString server)
    : runnerPath_(std::move(runnerPath)),
      installRoot_(std::move(installRoot)),
      server_(std::move(server)) {}

bool ReportRunner::available() const {
    // A server address makes the runner available even when no executable exists.
    return !server_.isEmpty() || QFileInfo(runnerPath_).isExecutable();
}

RunOutcome ReportRunner::run(const QString& request, const QString& reportName) const {
    RunOutcome outcome;
    if (!server_.isEmpty()) {
        // The request is the runner's path on the web server with its query.
        outcome.pageUrl =
            QUrl(server_ + QStringLiteral("/cgi-bin/Tabulon.exe?") + hostviewer::QueryOf(request));
        outcome.message = QStringLiteral("Report page: %1").arg(outcome.pageUrl.toString());
        return outcome;
    }
    if (!available()) {
        outcome.message = QStringLiteral("The report runner %1 is not built; the request is kept.")
                              .arg(runnerPath_);
        return outcome;
    }
    const QString page =
        QDir(installRoot_).filePath(QStringLiteral("output/%1.html").arg(reportName));
    // Set one second back, so a page written in the same second, whose file time may be rounded
    // down, still counts as written by this run.
    const QDateTime started = QDateTime::currentDateTime().addSecs(-1);

    QProcess runner;
    runner.setWorkingDirectory(installRoot_);
    // The query goes as the first argument, never through a shell.
    runner.start(runnerPath_, {hostviewer::QueryOf(request)});
    // A failed start and a timeout both end here. The kill and wait leave no process running
    // before the error string is read.
    if (!runner.waitForStarted() || !runner.waitForFinished(RunnerTimeoutMs)) {
        runner.kill();
        runner.waitForFinished();
        outcome.message =
            QStringLiteral("The report runner could not be run: %1").arg(runner.errorString());
        return outcome;
    }
    outcome.ran = true;
    // A crash gives -1, so it is reported as a failure and not as a success with code 0.
    outcome.exitCode = runner.exitStatus() == QProcess::NormalExit ? runner.exitCode() : -1;
    const QByteArray output = runner.readAllStandardOutput();
    if (outcome.exitCode != 0) {
        outcome.message = QStringLiteral("The report runner failed (status %1): %2")
                              .arg(outcome.exitCode)
                              .arg(QString::fromUtf8(runner.readAllStandardError()).trimmed());
        return outcome;
    }
    const QFileInfo written(page);
    // A page older than the start is left from an earlier run and is not used.
    if (written.exists() && written.lastModified() >= started) {
        outcome.pagePath = page;
    } else if (output.contains("<html") || output.contains("<HTML")) {
        // The runner answered as a CGI program only: keep its page beside the output folder.
        QTemporaryFile copy(
            QDir::temp().filePath(QStringLiteral("%1-XXXXXX.html").arg(reportName)));
        // The copy goes into the system's temporary folder and is kept after the object is
        // destroyed, so the opened URL still points to a file.
        copy.setAutoRemove(false);
        if (copy.open()) {
            copy.write(BodyOf(output));
            outcome.pagePath = copy.fileName();
        }
    }
    if (!outcome.pagePath.isEmpty())
        outcome.pageUrl = QUrl::fromLocalFile(outcome.pagePath);
    outcome.message = outcome.pagePath.isEmpty()
                          ? QStringLiteral("The report ran but wrote no page.")
                          : QStringLiteral("Report page: %1").arg(outcome.pagePath);
    return outcome;
}

}  // namespace hostviewer
