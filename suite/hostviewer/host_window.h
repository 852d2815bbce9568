// The host viewer's main window: the loaded report with its symbolic name, title and
// description, the report's last request, and a button that runs the report's dialog and
// then the report itself. The dialog offers the adapters of the flow store `store` (see
// adapter_choice.h).
#pragma once

#include <QWidget>

#include <memory>

#include "suite/hostviewer/report_plugin.h"
#include "suite/hostviewer/report_runner.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace hostviewer {

class HostWindow : public QWidget {
    Q_OBJECT

  public:
    HostWindow(std::shared_ptr<ReportPlugin> plugin, ReportRunner runner, QString store = {},
               QWidget* parent = nullptr);

    // The report's last request, as kept in the viewer's settings.
    QString lastRequest() const;

  public slots:
    void runReport();

  private:
    void showStatus(const QString& text);

    std::shared_ptr<ReportPlugin> plugin_;
    ReportRunner runner_;
    QString store_;
    QString reportName_;
    QTreeWidget* reports_ = nullptr;
    QLineEdit* request_ = nullptr;
    QPushButton* run_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace hostviewer
