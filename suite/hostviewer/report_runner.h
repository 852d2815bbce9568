// Hands a produced request to the suite's report runner `tabulon` and finds the page it wrote,
// or, given the address of the web server that serves the report, to that server: the page is
// then the request's URL there, which the web server's user may run where the viewer's user
// may not write. The runner is optional: without it the viewer only keeps the request.
#pragma once

#include <QString>
#include <QUrl>

namespace hostviewer {

struct RunOutcome {
    bool ran = false;  // the runner ran here (false: none, it could not start, or a server runs it)
    int exitCode = 0;
    QString pagePath;  // the written page, empty when there is none
    QUrl pageUrl;      // where to open the page: the written file or the web server's URL
    QString message;   // what to tell the operator
};

class ReportRunner {
  public:
    // `runnerPath`: the tabulon executable; `installRoot`: the installation root under which
    // the runner writes output/<report>.html (the runner's working directory); `server`: the
    // web server's address ("http://127.0.0.1:8080"), or empty to run the runner here.
    ReportRunner(QString runnerPath, QString installRoot, QString server = {});

    bool available() const;
    RunOutcome run(const QString& request, const QString& reportName) const;

  private:
    QString runnerPath_;
    QString installRoot_;
    QString server_;
};

}  // namespace hostviewer
