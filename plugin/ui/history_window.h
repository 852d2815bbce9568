// TQXMHistoryWindow: the drop-down list of an address frame's recent addresses. Picking an
// entry (by click, or by moving to it with the arrow keys) hands it to the frame; a click, a
// closing key or the loss of activation closes the window, which then destroys itself.
#pragma once

#include <QFrame>
#include <QPointer>
#include <QStringList>

#include <memory>

class QListWidget;
class TQXMIPAddrEdit;

namespace Ui {
class TQXMHistoryWindow;
}

class TQXMHistoryWindow : public QFrame {
    Q_OBJECT

  public:
    explicit TQXMHistoryWindow(QWidget* parent = nullptr);
    ~TQXMHistoryWindow() override;

    void SetEntries(const QStringList& entries);
    QListWidget* List() const;

    // The frame that opened the window and receives the picked entry.
    QPointer<TQXMIPAddrEdit> TargetFrame;

  protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

  private:
    void lbxListClick();
    void lbxListExit();
    bool lbxListKeyDown(int key);
    void lbxListMouseDown(const QPoint& pos);
    void lbxListMouseMove(const QPoint& pos);
    void FormClose();
    void FormDeactivate();

    std::unique_ptr<Ui::TQXMHistoryWindow> ui_;
    bool Tracking = false;
    bool FirstMove = true;
};
