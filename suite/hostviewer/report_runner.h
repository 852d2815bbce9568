// Hands a produced request to the suite's report runner `tabulon` (beside the host viewer)
// and finds the page it wrote. The runner is optional: without it the viewer only keeps the
// request.
#pragma once

#include <QString>

namespace hostviewer {

struct RunOutcome {
    bool ran = false;  // false: no runner, or it could not be started
    int exitCode = 0;
    QString pagePath;  // the written page, empty when there is none
    QString message;   // what to tell the operator
};

class ReportRunner {
  public:
    // `runnerPath`: the tabulon executable; `installRoot`: the installation root under which
    // the runner writes output/<report>.html (the runner's working directory).
    ReportRunner(QString runnerPath, QString installRoot);

    bool available() const;
    RunOutcome run(const QString& request, const QString& reportName) const;

  private:
    QString runnerPath_;
    QString installRoot_;
};

}  // namespace hostviewer
