#include "plugin/ui/ip_addr_edit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>

#include "plugin/ui/address_history.h"
#include "plugin/ui/history_pick_event.h"
#include "plugin/ui/history_store.h"
#include "plugin/ui/history_window.h"
#include "plugin/ui/octet_text.h"
#include "plugin/zel_simple_parser.h"
#include "ui_ip_addr_edit.h"

namespace {

// Separators that may stand between the parts of an address text.
constexpr char AddressDelimiters[] = "/\\.,\t\n ;:-^";

constexpr int HistoryWindowHeight = 150;

// Focus that moves because another window opened or became active is not the operator
// leaving a box: the box keeps its place in its own window.
bool LeavesWithinWindow(const QFocusEvent* e) {
    return e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason;
}

}  // namespace

TQXMIPAddrEdit::TQXMIPAddrEdit(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::TQXMIPAddrEdit>()) {
    ui_->setupUi(this);
    ui_->pEdit->setBackgroundRole(QPalette::Base);
    // The layout measures a child's position inside pEdit's border, as the toolkit it was drawn
    // for does, and that toolkit clips children to the area inside the border. Qt measures from
    // the corner and clips nothing: placed as they stand, the boxes would paint over the frame.
    const QRect inside = ui_->pEdit->contentsRect();
    for (QWidget* child : ui_->pEdit->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->setGeometry(child->geometry().translated(inside.topLeft()) & inside);
    // The form gives the octets and dots only their fixed-pitch family: size and weight come
    // from the dialog's font, so that the digits read like the rest of the dialog.

    for (int i = 0; i < 4; ++i) {
        QLineEdit* box = octet(i);
        box->installEventFilter(this);
        connect(box, &QLineEdit::textChanged, this, [this, box] { m1Change(box); });
    }
    // Focusing the frame focuses its first octet.
    setFocusProxy(ui_->m1);
    connect(ui_->sbDropDown, &QToolButton::clicked, this, &TQXMIPAddrEdit::sbDropDownClick);
    connect(qApp, &QApplication::focusChanged, this, &TQXMIPAddrEdit::onFocusChanged);
}

TQXMIPAddrEdit::~TQXMIPAddrEdit() = default;

QLineEdit* TQXMIPAddrEdit::octet(int index) const {
    QLineEdit* const boxes[] = {ui_->m1, ui_->m2, ui_->m3, ui_->m4};
    return boxes[index];
}

int TQXMIPAddrEdit::indexOf(const QLineEdit* box) const {
    for (int i = 0; i < 4; ++i) {
        if (octet(i) == box)
            return i;
    }
    return -1;
}

void TQXMIPAddrEdit::setOctet(QLineEdit* box, const QString& text) {
    box->setText(text);
}

QString TQXMIPAddrEdit::GetText() {
    QStringList parts;
    for (int i = 0; i < 4; ++i) {
        const QString part = polyview::octet_text::ForReading(octet(i)->text());
        parts.append(polyview::octet_text::IsInteger(part) ? part : polyview::octet_text::Wildcard);
    }
    const QString text = parts.join(u'.');
    AddToHistory(text);
    return text;
}

void TQXMIPAddrEdit::SetText(const QString& text) {
    Updating = true;
    if (text.isEmpty()) {
        for (int i = 0; i < 4; ++i)
            setOctet(octet(i), polyview::octet_text::Wildcard);
    } else {
        const QByteArray bytes = text.toUtf8();
        ZEL_SimpleParser parser(bytes.constData());
        // Reading stops at the first part that is not there; later octets keep their text.
        for (int i = 0; i < 4; ++i) {
            if (parser.AtEnd())
                break;
            parser.SkipWhite();
            if (parser.AtEnd())
                break;
            if (i > 0) {
                parser.Advance();  // the separator, whatever it is
                if (parser.AtEnd())
                    break;
            }
            setOctet(octet(i), QString::fromUtf8(parser.ReadUntil(AddressDelimiters)));
        }
    }
    Updating = false;
}

bool TQXMIPAddrEdit::IsValid() const {
    for (int i = 0; i < 4; ++i) {
        if (!polyview::octet_text::IsWellFormed(octet(i)->text()))
            return false;
    }
    return true;
}

void TQXMIPAddrEdit::AddToHistory(const QString& text) {
    polyview::address_history::Add(history_, text);
}

void TQXMIPAddrEdit::ShowHistory() {
    // The window belongs to this frame's window so that a modal dialog does not block it.
    auto* window = new TQXMHistoryWindow(this->window());
    window->SetEntries(history_);
    window->TargetFrame = this;

    const QPoint corner = ui_->pEdit->mapToGlobal(QPoint(0, ui_->pEdit->height()));
    int top = corner.y();
    const QScreen* screen = this->screen();
    if (screen && screen->geometry().height() < top + HistoryWindowHeight) {
        top = top - ui_->pEdit->height() - HistoryWindowHeight;
    }
    window->setGeometry(corner.x(), top, ui_->pEdit->width(), HistoryWindowHeight);
    window->show();
}

void TQXMIPAddrEdit::LoadHistory(const QString& keyPath, const QString& section) {
    history_ = polyview::history_store::Load(keyPath, section);
}

void TQXMIPAddrEdit::SaveHistory(const QString& keyPath, const QString& section) const {
    polyview::history_store::Save(keyPath, section, history_);
}

bool TQXMIPAddrEdit::event(QEvent* e) {
    if (e->type() == polyview::HistoryPickEvent::HistoryPickMessage) {
        chosenText_ = static_cast<polyview::HistoryPickEvent*>(e)->text();
        SetText(chosenText_);
        return true;
    }
    return QWidget::event(e);
}

bool TQXMIPAddrEdit::eventFilter(QObject* watched, QEvent* e) {
    auto* box = qobject_cast<QLineEdit*>(watched);
    if (!box || indexOf(box) < 0)
        return QWidget::eventFilter(watched, e);
    switch (e->type()) {
        case QEvent::FocusIn:
            m1Enter(box);
            break;
        case QEvent::FocusOut:
            if (LeavesWithinWindow(static_cast<QFocusEvent*>(e)))
                m1Exit(box);
            break;
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(e);
            if (m1KeyDown(box, key->key()))
                return true;
            // Pasting by key would type a whole text at once; the octet takes no such character.
            if (key->matches(QKeySequence::Paste))
                return true;
            if (!m1KeyPress(box, key->text(), key->key()))
                return true;
            break;
        }
        default:
            break;
    }
    return QWidget::eventFilter(watched, e);
}

void TQXMIPAddrEdit::m1Change(QLineEdit* box) {
    if (Updating)
        return;
    if (box->text().size() >= 3 && box != ui_->m4)
        octet((indexOf(box) + 1) % 4)->setFocus();
}

void TQXMIPAddrEdit::m1Enter(QLineEdit* box) {
    box->selectAll();
}

void TQXMIPAddrEdit::m1Exit(QLineEdit* box) {
    if (!box->text().isEmpty())
        return;
    Updating = true;
    setOctet(box, polyview::octet_text::Wildcard);
    Updating = false;
}

// Returns true when the key was used up here.
bool TQXMIPAddrEdit::m1KeyDown(QLineEdit* box, int key) {
    const int index = indexOf(box);
    switch (key) {
        case Qt::Key_F4:
            ShowHistory();
            return true;
        case Qt::Key_Right:
            if (box->hasSelectedText() || box->cursorPosition() != box->text().size())
                return false;
            octet((index + 1) % 4)->setFocus();
            return true;
        case Qt::Key_Left:
            if (box->hasSelectedText() || box->cursorPosition() != 0)
                return false;
            octet((index + 3) % 4)->setFocus();
            return true;
        default:
            return false;
    }
}

// Returns false when the typed character is dropped.
bool TQXMIPAddrEdit::m1KeyPress(QLineEdit* box, const QString& typed, int key) {
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Backspace)
        return true;
    // Keys that type no character (moves, Enter and Escape for the dialog, shortcuts) pass.
    if (typed.size() != 1 || !typed[0].isPrint())
        return true;
    const QChar c = typed[0];
    if ((c >= u'0' && c <= u'9') || c == u'*') {
        return box->text().size() < 3 || box->hasSelectedText();
    }
    return false;
}

void TQXMIPAddrEdit::pEditEnter() {
    ui_->m1->setFocus();
}

void TQXMIPAddrEdit::FrameEnter() {
    ui_->m1->setFocus();
}

void TQXMIPAddrEdit::FrameExit() {
    GetText();
}

void TQXMIPAddrEdit::sbDropDownClick() {
    ui_->m1->setFocus();
    ShowHistory();
}

bool TQXMIPAddrEdit::holds(const QWidget* w) const {
    return w && (w == this || isAncestorOf(w));
}

void TQXMIPAddrEdit::onFocusChanged(QWidget* old, QWidget* now) {
    // Only moves inside one window count: another window opening or closing is no entering or
    // leaving of the frame.
    if (!old || !now || old->window() != now->window())
        return;
    if (holds(old) && !holds(now)) {
        FrameExit();
    } else if (!holds(old) && holds(now)) {
        FrameEnter();
        pEditEnter();
    }
}
