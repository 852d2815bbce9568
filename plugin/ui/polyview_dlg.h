// TPolyviewDlg: the modal dialog in which the operator sets the report's parameters (time
// interval, adapter, source, destination, protocol and service). It is filled from a parsed
// request, validates the interval and the addresses on OK, keeps the address histories in the
// per-user store and gives back the nine values of the new request.
#pragma once

#include <QDialog>
#include <QString>

#include <memory>

#include "plugin/request_choices.h"
#include "plugin/request_parameters.h"

class QComboBox;
class QFrame;

namespace Ui {
class TPolyviewDlg;
}

class TPolyviewDlg : public QDialog {
    Q_OBJECT

  public:
    // The per-user key of the two address histories.
    static const QString HistoryKey;
    static const QString SourceHistorySection;
    static const QString DestinationHistorySection;

    // `programDir` is the directory whose ..\..\config\ini holds the services file; empty means
    // the directory of the running program's executable.
    explicit TPolyviewDlg(QWidget* parent = nullptr, const QString& programDir = QString());
    ~TPolyviewDlg() override;

    void Fill(const RequestParameters& in);
    RequestChoices ReadBack();

    // Runs the close check first: closing with OK is refused while the values are invalid.
    void done(int result) override;

  protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void Localize();
    void FormCreate();
    void FormShow();
    bool FormCloseQuery(bool closingWithOk);
    void FormClose();
    void cbxSrcChange();
    void cbxDestChange();
    void cbxProtocolClick();
    void lbxPortsDblClick();
    void LoadServices();

    void FillAdapters(const RequestParameters& in);
    void AddAdapter(const QString& name);
    double StartValue() const;
    double EndValue() const;

    std::unique_ptr<Ui::TPolyviewDlg> ui_;
    QString programDir_;
};
