/*
 * Runs the report-parameter dialog. The constructor builds and localizes the controls, wires the
 * operator's choices to the handlers and loads both address histories. Fill copies a parsed
 * request into the controls, and each show requested by the program lays out the panels through
 * the same handlers the operator triggers. On closing, done asks FormCloseQuery first, which on OK
 * checks the interval and both address frames, and saves the histories once the dialog has closed.
 * ReadBack turns the controls back into request values, taking from each side only the host mask
 * or the address mask that its mode box selects.
 */
#include "plugin/ui/polyview_dlg.h"

#include <QApplication>
#include <QDateEdit>
#include <QKeyEvent>
#include <QListWidget>
#include <QShowEvent>

#include "plugin/date_time_stamp.h"
#include "plugin/request_string.h"
#include "plugin/string_table.h"
#include "plugin/ui/picker_value.h"
#include "plugin/ui/services_list.h"
#include "plugin/ui/time_picker_style.h"
#include "plugin/warning_box.h"
#include "plugin/zel_simple_parser.h"
#include "ui_polyview_dlg.h"

namespace {

// Indices into cbxProtocol and the two mode boxes; they must match the order of the ProtocolItems
// and AddressKindItems strings that Localize loads.
enum ProtocolItem { AnyProtocol = 0, Icmp = 1, Tcp = 2, Udp = 3 };
enum AddressKindItem { ByHostName = 0, ByAddress = 1 };

// The services list shows three names per row, so each grid cell is a third of the list's content
// width.
constexpr int ServiceColumns = 3;

// String-table texts and the request's strings use the local 8-bit encoding, so all three helpers
// convert through it.
QString Str(int id) {
    return QString::fromLocal8Bit(LoadStr(id));
}

QString FromRequest(const std::string& text) {
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToRequest(const QString& text) {
    return text.toLocal8Bit().toStdString();
}

// Each line of the string becomes one item; the old items, and with them the current index, are
// discarded first.
void ReplaceItems(QComboBox* box, const QString& lines) {
    box->clear();
    box->addItems(lines.split(u'\n'));
}

// A label without a focus target shows its accelerator underlined, as its text says, but
// gives no shortcut.
QString AcceleratorAsUnderline(const QString& text) {
    // '&Protocol' gives '<u>P</u>rotocol', '&&' gives a literal '&amp;', and a lone '&' at the end
    // falls to the escaping branch and also becomes '&amp;'.
    QString html;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) {
            ++i;
            html += text[i] == u'&' ? QStringLiteral("&amp;")
                                    : QStringLiteral("<u>") + QString(text[i]).toHtmlEscaped() +
                                          QStringLiteral("</u>");
        } else {
            html += QString(text[i]).toHtmlEscaped();
        }
    }
    return html;
}

// Exactly one frame of the pair is visible; any index other than ByHostName, including -1 for no
// selection, shows the address frame.
void ShowPair(QFrame* byHost, QFrame* byAddress, const QComboBox* kind) {
    const bool host = kind->currentIndex() == ByHostName;
    byHost->setVisible(host);
    byAddress->setVisible(!host);
}

// A hidden frame cannot take the focus: its mode box, which would show it, takes it instead.
void FocusAddress(QWidget* frame, QWidget* modeBox) {
    if (frame->isVisible()) {
        frame->setFocus();
    } else {
        modeBox->setFocus();
    }
}

}  // namespace

// The per-user history key ends with the plugin's symbolic name, appended as Latin-1.
const QString TPolyviewDlg::HistoryKey =
    QStringLiteral("SOFTWARE\\Quellmark\\Flowtally\\Plugins\\") +
    QLatin1String(PolyviewSymbolicName);
const QString TPolyviewDlg::SourceHistorySection = QStringLiteral("SourceIPHistory");
const QString TPolyviewDlg::DestinationHistorySection = QStringLiteral("DestinationIPHistory");

TPolyviewDlg::TPolyviewDlg(QWidget* parent, const QString& programDir)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::TPolyviewDlg>()),
      programDir_(programDir.isEmpty() ? QCoreApplication::applicationDirPath() : programDir) {
    ui_->setupUi(this);
    // Fixing the designed size after setupUi, together with the fixed-size hint, keeps the dialog
    // from being resized.
    setFixedSize(size());
    // Stamps reach back far before the pickers' default lower limit (the Gregorian reform);
    // Qt's date editors go down to the year 100.
    for (QDateEdit* picker : {ui_->dtpStart, ui_->dtpEnd}) {
        picker->setDateRange(QDate(100, 1, 1), QDate(9999, 12, 31));
    }
    // One style object, owned by the dialog, serves both time pickers.
    auto* timeStyle = new polyview::TimePickerStyle(this);
    for (QWidget* picker : {ui_->dtpStartT, ui_->dtpEndT})
        picker->setStyle(timeStyle);
    QListWidget* ports = ui_->lbxPorts;
    // For example, a content width of 318 gives cells 106 pixels wide, and each cell is one text
    // line plus two pixels high.
    ports->setGridSize(
        QSize(ports->contentsRect().width() / ServiceColumns, ports->fontMetrics().height() + 2));

    // The time pickers move between their own fields with the arrow keys; Tab leaves them.
    for (QWidget* picker :
         {static_cast<QWidget*>(ui_->dtpStart), static_cast<QWidget*>(ui_->dtpStartT),
          static_cast<QWidget*>(ui_->dtpEnd), static_cast<QWidget*>(ui_->dtpEndT)}) {
        // The dialog sees the pickers' key presses before they do; see eventFilter.
        picker->installEventFilter(this);
    }

    connect(ui_->bOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->bCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Only the operator's own choices run the handlers; selections made from code do not.
    connect(ui_->cbxSrc, &QComboBox::activated, this, &TPolyviewDlg::cbxSrcChange);
    connect(ui_->cbxDest, &QComboBox::activated, this, &TPolyviewDlg::cbxDestChange);
    connect(ui_->cbxProtocol, &QComboBox::activated, this, &TPolyviewDlg::cbxProtocolClick);
    connect(ports, &QListWidget::itemDoubleClicked, this, &TPolyviewDlg::lbxPortsDblClick);

    // Localize must run before FormCreate, because selecting AnyProtocol needs the protocol items
    // that Localize loads.
    Localize();
    FormCreate();
}

TPolyviewDlg::~TPolyviewDlg() = default;

void TPolyviewDlg::Localize() {
    setWindowTitle(Str(StringId::DialogCaption));
    ui_->pcSettings->setTabText(ui_->pcSettings->indexOf(ui_->tsMain),
                                Str(StringId::ParametersPage));
    ui_->lStart->setText(Str(StringId::StartLabel));
    ui_->lEnd->setText(Str(StringId::EndLabel));
    ui_->lAdapter->setText(Str(StringId::AdapterLabel));
    ui_->lProtocol->setTextFormat(Qt::RichText);
    ui_->lProtocol->setText(AcceleratorAsUnderline(Str(StringId::ProtocolLabel)));
    ui_->gbSource->setTitle(Str(StringId::SourceGroup));
    ui_->gbDest->setTitle(Str(StringId::DestinationGroup));
    ui_->lDestPort->setText(Str(StringId::ServiceLabel));
    ReplaceItems(ui_->cbxProtocol, Str(StringId::ProtocolItems));
    ReplaceItems(ui_->cbxSrc, Str(StringId::AddressKindItems));
    ReplaceItems(ui_->cbxDest, Str(StringId::AddressKindItems));
    ui_->bOK->setText(Str(StringId::OkButton));
    ui_->bCancel->setText(Str(StringId::CancelButton));
}

void TPolyviewDlg::FormCreate() {
    ui_->cbxProtocol->setCurrentIndex(AnyProtocol);
    // The service panel stays hidden until cbxProtocolClick finds TCP or UDP chosen.
    ui_->pPort->hide();
    // The histories are loaded at creation, before Fill sets the frames' texts.
    ui_->ipSrc->LoadHistory(HistoryKey, SourceHistorySection);
    ui_->ipDest->LoadHistory(HistoryKey, DestinationHistorySection);
}

void TPolyviewDlg::Fill(const RequestParameters& in) {
    FillAdapters(in);

    // StampToDateTime's result is ignored; an unreadable start leaves 0.0, which the tests show as
    // 30 December 1899 at midnight.
    double value = 0.0;
    StampToDateTime(in.period_from, value);
    ui_->dtpStart->setDate(polyview::picker_value::DateOf(value));
    ui_->dtpStartT->setTime(polyview::picker_value::TimeOf(value));
    // Not reset: an unreadable end shows the start.
    StampToDateTime(in.period_to, value);
    ui_->dtpEnd->setDate(polyview::picker_value::DateOf(value));
    ui_->dtpEndT->setTime(polyview::picker_value::TimeOf(value));

    ui_->edSrcHost->setText(FromRequest(in.source_host_mask));
    ui_->ipSrc->SetText(FromRequest(in.source_address_mask));
    // An empty address mask selects the host-name mode, yet both texts are filled, so switching
    // modes shows them.
    ui_->cbxSrc->setCurrentIndex(in.source_address_mask.empty() ? ByHostName : ByAddress);
    ui_->edDestHost->setText(FromRequest(in.dest_host_mask));
    ui_->ipDest->SetText(FromRequest(in.dest_address_mask));
    ui_->cbxDest->setCurrentIndex(in.dest_address_mask.empty() ? ByHostName : ByAddress);

    // A protocol name that is not found leaves the current choice, since findText returns -1.
    if (in.protocol.empty()) {
        ui_->cbxProtocol->setCurrentIndex(AnyProtocol);
    } else {
        // MatchFixedString compares case-insensitively, so 'TCP' selects 'tcp'.
        const int index =
            ui_->cbxProtocol->findText(FromRequest(in.protocol), Qt::MatchFixedString);
        if (index >= 0)
            ui_->cbxProtocol->setCurrentIndex(index);
    }
    // The service text is filled whatever the protocol; ReadBack sends it only for TCP or UDP.
    ui_->edPorts->setText(FromRequest(in.service));
}

void TPolyviewDlg::FillAdapters(const RequestParameters& in) {
    // The list has the form (name,name,...), and each identifier read is inserted in sorted order.
    ZEL_SimpleParser parser(in.adapters_list.c_str());
    try {
        parser.ExpectChar('(');
        for (;;) {
            // A place without an identifier, as between two commas, adds nothing and the loop goes
            // on.
            if (const char* name = parser.ReadIdent())
                AddAdapter(QString::fromLocal8Bit(name));
            // Anything but a comma ends the loop, so in '(eth0 ,ppp0)' the blank stops the list
            // after eth0, and ExpectChar(')') then throws.
            if (parser.Current() != ',')
                break;
            parser.Advance();
        }
        // The adapter is chosen before the closing parenthesis is checked, so a list that was cut
        // short still selects a name it contained.
        if (!in.adapter_name.empty()) {
            const int index =
                ui_->cbxAdapter->findText(FromRequest(in.adapter_name), Qt::MatchFixedString);
            if (index >= 0)
                ui_->cbxAdapter->setCurrentIndex(index);
        }
        parser.ExpectChar(')');
    } catch (const ZEL_ParseError&) {
        // A malformed list is used as far as it was read.
    }
}

void TPolyviewDlg::AddAdapter(const QString& name) {
    QComboBox* box = ui_->cbxAdapter;
    int at = 0;
    // Insertion sort with a case-insensitive comparison; an equal name goes after the existing
    // ones, so duplicates are kept. '(ppp0,Eth1,eth0)' yields eth0, Eth1, ppp0.
    while (at < box->count() && box->itemText(at).compare(name, Qt::CaseInsensitive) <= 0)
        ++at;
    // QComboBox makes an item current when it inserts into an empty box; restoring index -1 and
    // the typed text keeps a box that had no selection without one.
    const int selected = box->currentIndex();
    const QString typed = box->currentText();
    box->insertItem(at, name);
    // Adding an item selects nothing: the box keeps what it showed.
    if (selected < 0) {
        box->setCurrentIndex(-1);
        box->setEditText(typed);
    }
}

double TPolyviewDlg::StartValue() const {
    return polyview::picker_value::Combine(ui_->dtpStart->date(), ui_->dtpStartT->time());
}

double TPolyviewDlg::EndValue() const {
    return polyview::picker_value::Combine(ui_->dtpEnd->date(), ui_->dtpEndT->time());
}

// Each field is read straight from a control, and fields that are not set stay empty strings.
RequestChoices TPolyviewDlg::ReadBack() {
    RequestChoices out;
    out.period_from = DateTimeToStamp(StartValue());
    out.period_to = DateTimeToStamp(EndValue());
    out.adapter_name = ToRequest(ui_->cbxAdapter->currentText());
    // Index 0, any protocol, and -1 both send no protocol.
    const int protocol = ui_->cbxProtocol->currentIndex();
    if (protocol > AnyProtocol)
        out.protocol = ToRequest(ui_->cbxProtocol->currentText());
    // The protocol index decides; a hidden service panel does not disable the edit.
    if ((protocol == Tcp || protocol == Udp) && ui_->edPorts->isEnabled()) {
        out.service = ToRequest(ui_->edPorts->text());
    }
    // Only the mode box decides which mask is sent; the other mask stays empty even when its
    // control holds text.
    if (ui_->cbxSrc->currentIndex() == ByAddress) {
        out.source_address_mask = ToRequest(ui_->ipSrc->GetText());
    } else {
        out.source_host_mask = ToRequest(ui_->edSrcHost->text());
    }
    if (ui_->cbxDest->currentIndex() == ByAddress) {
        out.dest_address_mask = ToRequest(ui_->ipDest->GetText());
    } else {
        out.dest_host_mask = ToRequest(ui_->edDestHost->text());
    }
    return out;
}

bool TPolyviewDlg::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(e);
        // Plain Tab, or Tab from the keypad, moves on, while Tab with any other modifier falls
        // through. Returning true keeps the picker from using Tab to step between its sections.
        if (key->key() == Qt::Key_Tab && !(key->modifiers() & ~Qt::KeypadModifier)) {
            focusNextChild();
            return true;
        }
        // Backtab, the key Qt reports for Shift+Tab, moves back whatever the modifiers.
        if (key->key() == Qt::Key_Backtab) {
            focusPreviousChild();
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

void TPolyviewDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Spontaneous shows come from the window system, e.g. restoring a minimized window; only a
    // show requested by the program re-lays out the panels and focuses the start picker.
    if (!e->spontaneous())
        FormShow();
}

// The handlers run by hand here because the setCurrentIndex calls in Fill trigger none of them;
// they are connected to activated.
void TPolyviewDlg::FormShow() {
    ui_->dtpStart->setFocus();
    cbxSrcChange();
    cbxDestChange();
    cbxProtocolClick();
}

void TPolyviewDlg::done(int result) {
    // A refused close returns without QDialog::done, so the dialog stays open and result() is
    // unchanged.
    if (!FormCloseQuery(result == QDialog::Accepted))
        return;
    // The histories are saved after the dialog has closed, on OK, Cancel and the close box alike.
    QDialog::done(result);
    FormClose();
}

bool TPolyviewDlg::FormCloseQuery(bool closingWithOk) {
    // Moving the focus away and back runs the focused control's leaving handlers, so that an
    // address frame completes its octets and records its text before anything is read.
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) {
        ui_->bOK->setFocus();
        focused->setFocus();
    }
    // Cancel and the close box skip every check.
    if (!closingWithOk)
        return true;

    // Every check runs even after one has failed, each with its own warning, and the last frame to
    // fail takes the focus.
    bool allowed = true;
    // Equal start and end make an empty interval and are refused as well.
    if (StartValue() >= EndValue()) {
        polyview::showWarning(LoadStr(StringId::StartNotBeforeEnd), this);
        allowed = false;
    }
    // A frame is checked whenever it is enabled, even while the host-name mode hides it.
    if (ui_->ipSrc->isEnabled() && !ui_->ipSrc->IsValid()) {
        polyview::showWarning(LoadStr(StringId::InvalidSourceAddress), this);
        FocusAddress(ui_->ipSrc, ui_->cbxSrc);
        allowed = false;
    }
    if (ui_->ipDest->isEnabled() && !ui_->ipDest->IsValid()) {
        polyview::showWarning(LoadStr(StringId::InvalidDestinationAddress), this);
        FocusAddress(ui_->ipDest, ui_->cbxDest);
        allowed = false;
    }
    return allowed;
}

void TPolyviewDlg::FormClose() {
    // Each frame writes its own history under its own section of the shared key.
    ui_->ipSrc->SaveHistory(HistoryKey, SourceHistorySection);
    ui_->ipDest->SaveHistory(HistoryKey, DestinationHistorySection);
}

void TPolyviewDlg::cbxSrcChange() {
    ShowPair(ui_->pSrcHost, ui_->pSrcIP, ui_->cbxSrc);
}

void TPolyviewDlg::cbxDestChange() {
    ShowPair(ui_->pDestHost, ui_->pDestIP, ui_->cbxDest);
}

void TPolyviewDlg::cbxProtocolClick() {
    const int protocol = ui_->cbxProtocol->currentIndex();
    ui_->pPort->setVisible(protocol == Tcp || protocol == Udp);
    // Any other protocol hides the panel and returns before reloading, so the list keeps its last
    // contents.
    if (ui_->pPort->isHidden())
        return;
    // The list is rebuilt each time TCP or UDP is shown, so changes to the services file are
    // picked up, and the typed service text is left as it is.
    LoadServices();
}

void TPolyviewDlg::LoadServices() {
    const bool udp = ui_->cbxProtocol->currentIndex() == Udp;
    ui_->lbxPorts->clear();
    // The section name is 'udp' or 'tcp' in lower case, as in the services file's headings.
    ui_->lbxPorts->addItems(polyview::services_list::Load(
        programDir_, udp ? QStringLiteral("udp") : QStringLiteral("tcp")));
}

void TPolyviewDlg::lbxPortsDblClick() {
    QListWidget* ports = ui_->lbxPorts;
    // A double-click with no current row does nothing.
    const int row = ports->currentRow();
    if (row < 0)
        return;
    // The whole list goes to NameForLine with the row; in the tests, row 5 of the default UDP
    // list, '443=shttp', yields 'shttp'.
    QStringList lines;
    for (int i = 0; i < ports->count(); ++i)
        lines.append(ports->item(i)->text());
    ui_->edPorts->setText(polyview::services_list::NameForLine(lines, row));
}
