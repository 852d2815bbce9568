#include "plugin/ui/history_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>

#include "plugin/ui/history_pick_event.h"
#include "plugin/ui/ip_addr_edit.h"
#include "ui_history_window.h"

namespace {
constexpr int ItemHeight = 13;
}

TQXMHistoryWindow::TQXMHistoryWindow(QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      ui_(std::make_unique<Ui::TQXMHistoryWindow>()) {
    ui_->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setForegroundRole(QPalette::WindowText);
    ui_->lbxList->setMouseTracking(true);
    ui_->lbxList->viewport()->setMouseTracking(true);
    ui_->lbxList->installEventFilter(this);
    ui_->lbxList->viewport()->installEventFilter(this);
    ui_->lbxList->setFocus();
}

TQXMHistoryWindow::~TQXMHistoryWindow() = default;

QListWidget* TQXMHistoryWindow::List() const {
    return ui_->lbxList;
}

void TQXMHistoryWindow::SetEntries(const QStringList& entries) {
    const QSignalBlocker quiet(ui_->lbxList);
    ui_->lbxList->clear();
    for (const QString& entry : entries) {
        auto* item = new QListWidgetItem(entry, ui_->lbxList);
        item->setSizeHint(QSize(1, ItemHeight));
    }
    ui_->lbxList->setCurrentRow(-1);
}

bool TQXMHistoryWindow::event(QEvent* e) {
    if (e->type() == QEvent::WindowDeactivate)
        FormDeactivate();
    return QFrame::event(e);
}

bool TQXMHistoryWindow::eventFilter(QObject* watched, QEvent* e) {
    if (watched == ui_->lbxList) {
        if (e->type() == QEvent::KeyPress) {
            if (lbxListKeyDown(static_cast<QKeyEvent*>(e)->key()))
                return true;
            // Only a selection that the operator's key changed picks an entry; the list's own
            // choice of a current row when it gets the focus does not.
            const int before = ui_->lbxList->currentRow();
            static_cast<QObject*>(ui_->lbxList)->event(e);
            if (ui_->lbxList->currentRow() != before)
                lbxListClick();
            return true;
        }
        if (e->type() == QEvent::FocusIn) {
            // The list makes its first row current when it gets the focus; nothing is chosen
            // until the operator moves, so the first arrow key reaches the first entry.
            static_cast<QObject*>(ui_->lbxList)->event(e);
            if (ui_->lbxList->selectedItems().isEmpty())
                ui_->lbxList->setCurrentRow(-1);
            return true;
        }
        if (e->type() == QEvent::FocusOut)
            lbxListExit();
    } else if (watched == ui_->lbxList->viewport()) {
        if (e->type() == QEvent::MouseMove) {
            lbxListMouseMove(static_cast<QMouseEvent*>(e)->position().toPoint());
            return true;
        }
        if (e->type() == QEvent::MouseButtonPress) {
            lbxListMouseDown(static_cast<QMouseEvent*>(e)->position().toPoint());
            return true;
        }
    }
    return QFrame::eventFilter(watched, e);
}

void TQXMHistoryWindow::closeEvent(QCloseEvent* e) {
    FormClose();
    QFrame::closeEvent(e);
}

// The user changed the selection, by mouse or by arrow key.
void TQXMHistoryWindow::lbxListClick() {
    if (Tracking)
        return;
    const QListWidgetItem* item = ui_->lbxList->currentItem();
    if (!item || !TargetFrame)
        return;
    QCoreApplication::postEvent(TargetFrame, new polyview::HistoryPickEvent(item->text()));
}

void TQXMHistoryWindow::lbxListExit() {}

bool TQXMHistoryWindow::lbxListKeyDown(int key) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape ||
        key == Qt::Key_F4) {
        close();
        return true;
    }
    return false;
}

void TQXMHistoryWindow::lbxListMouseDown(const QPoint& pos) {
    // The press picks the entry under the pointer even when moving the mouse had already
    // selected it, then closes the window.
    QListWidgetItem* item = ui_->lbxList->itemAt(pos);
    if (item) {
        Tracking = true;
        ui_->lbxList->setCurrentItem(item);
        Tracking = false;
        lbxListClick();
    }
    close();
}

void TQXMHistoryWindow::lbxListMouseMove(const QPoint& pos) {
    if (FirstMove) {
        FirstMove = false;
        return;
    }
    Tracking = true;
    if (QListWidgetItem* item = ui_->lbxList->itemAt(pos))
        ui_->lbxList->setCurrentItem(item);
    Tracking = false;
}

void TQXMHistoryWindow::FormClose() {
    // WA_DeleteOnClose destroys the window once it has closed.
}

void TQXMHistoryWindow::FormDeactivate() {
    close();
}
