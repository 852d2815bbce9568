// The parameters dialog driven through its controls: filling from requests, the panels and
// the services list, the three checks on OK, reading back, the histories and the layout.
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTimeEdit>
#include <QtTest>

#include <memory>

#include "plugin/ui/ip_addr_edit.h"
#include "plugin/ui/polyview_dlg.h"
#include "plugin/ui/test_support.h"

using polyview::MessageBoxAnswerer;
using polyview::ShowActive;
using polyview::TemporarySettingsStore;

// RequestChoices is a column type in readBack_data, which needs it declared as a metatype.
Q_DECLARE_METATYPE(RequestParameters)
Q_DECLARE_METATYPE(RequestChoices)

namespace {

// Builds a request with a one-day default period; each pair overrides the field of that name, a
// later pair for the same key wins, and unknown keys are ignored.
RequestParameters Request(std::initializer_list<std::pair<std::string, std::string>> pairs) {
    RequestParameters in;
    in.period_from = "20240101000000";
    in.period_to = "20240102000000";
    for (const auto& [key, value] : pairs) {
        if (key == "period_from")
            in.period_from = value;
        if (key == "period_to")
            in.period_to = value;
        if (key == "adapter_name")
            in.adapter_name = value;
        if (key == "adapters_list")
            in.adapters_list = value;
        if (key == "protocol")
            in.protocol = value;
        if (key == "service")
            in.service = value;
        if (key == "source_host_mask")
            in.source_host_mask = value;
        if (key == "source_address_mask")
            in.source_address_mask = value;
        if (key == "dest_host_mask")
            in.dest_host_mask = value;
        if (key == "dest_address_mask")
            in.dest_address_mask = value;
    }
    return in;
}

// Item texts in order, so that a whole box can be compared at once.
QStringList Items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items.append(box->itemText(i));
    return items;
}

QStringList Lines(const QListWidget* list) {
    QStringList lines;
    for (int i = 0; i < list->count(); ++i)
        lines.append(list->item(i)->text());
    return lines;
}

// The list the dialog shows when there is no services file, for TCP and UDP alike; item 5,
// '443=shttp', is the one the double-click test uses.
const QStringList DefaultServices = {"21=ftp",    "22=ssh",    "23=telnet", "80=http",
                                     "70=gopher", "443=shttp", "513=rlogin"};

}  // namespace

class PolyviewDlgTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TemporarySettingsStore> store_;
    std::unique_ptr<QTemporaryDir> install_;
    std::unique_ptr<TPolyviewDlg> dlg_;

    // Stops the whole run when a control is missing, since the later steps would use a null
    // pointer.
    template <typename T>
    T* child(const char* name) const {
        T* w = dlg_->findChild<T*>(name);
        if (!w)
            qFatal("no control %s", name);
        return w;
    }
    // Two levels below the temporary root, so that the dialog's ..\..\config\ini is the config/ini
    // directory that init creates.
    QString programDir() const { return install_->path() + "/bin/x"; }
    // A failed open marks the test failed but returns only from this helper.
    void writeServices(const QByteArray& text) {
        QFile file(install_->path() + "/config/ini/application_services.ini");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // Fill runs before the first show, as in real use, so that show lays out the panels from the
    // filled values.
    void open(const RequestParameters& in) {
        dlg_ = std::make_unique<TPolyviewDlg>(nullptr, programDir());
        dlg_->Fill(in);
        QVERIFY(ShowActive(dlg_.get()));
    }
    // Chooses an item of a drop-down list the way the operator does, by keyboard.
    void choose(const char* comboName, int index) {
        auto* box = child<QComboBox>(comboName);
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Home);
        for (int i = 0; i < index; ++i)
            QTest::keyClick(box, Qt::Key_Down);
        QCOMPARE(box->currentIndex(), index);
    }
    void setEnd(const QDate& date, const QTime& time) {
        child<QDateEdit>("dtpEnd")->setDate(date);
        child<QTimeEdit>("dtpEndT")->setTime(time);
    }

  private slots:
    // Each test gets a fresh settings store, a fresh install tree and the C locale, so histories
    // and services never carry over and texts and dates read the same everywhere.
    void init() {
        QLocale::setDefault(QLocale::c());
        store_ = std::make_unique<TemporarySettingsStore>();
        install_ = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir(install_->path()).mkpath("bin/x"));
        QVERIFY(QDir(install_->path()).mkpath("config/ini"));
    }

    // Resets in the reverse order of creation, the dialog first.
    void cleanup() {
        dlg_.reset();
        install_.reset();
        store_.reset();
    }

    void layoutAndTexts() {
        open(Request({}));
        // The designed size, which the constructor fixes.
        QCOMPARE(dlg_->size(), QSize(520, 431));
        QCOMPARE(dlg_->windowTitle(), QString("Poly-View report parameters"));
        auto* pages = child<QTabWidget>("pcSettings");
        QCOMPARE(pages->geometry(), QRect(5, 5, 509, 381));
        QCOMPARE(pages->tabText(0), QString("Parameters"));
        QCOMPARE(child<QWidget>("dtpStart")->geometry(), QRect(25, 30, 126, 21));
        QCOMPARE(child<QWidget>("ipSrc")->geometry(), QRect(12, 3, 208, 33));
        QCOMPARE(child<QWidget>("pDestHost")->geometry(), QRect(10, 50, 221, 46));
        QCOMPARE(child<QWidget>("lbxPorts")->geometry(), QRect(160, 50, 321, 81));
        QCOMPARE(child<QWidget>("bOK")->geometry(), QRect(338, 394, 77, 25));
        QCOMPARE(child<QLabel>("lStart")->text(), QString("&Begin of time interval:"));
        QCOMPARE(child<QLabel>("lStart")->buddy(), child<QWidget>("dtpStart"));
        QCOMPARE(child<QLabel>("lDestPort")->text(), QString("Destination se&rvice:"));
        QCOMPARE(Items(child<QComboBox>("cbxProtocol")),
                 QStringList({"Any IP protocol", "icmp", "tcp", "udp"}));
        QCOMPARE(Items(child<QComboBox>("cbxDest")),
                 QStringList({"Specified host name", "Specified IP address"}));
        QCOMPARE(child<QPushButton>("bCancel")->text(), QString("Cancel"));
        QVERIFY(child<QPushButton>("bOK")->isDefault());
        // FormShow gives the start date picker the focus.
        QCOMPARE(QApplication::focusWidget(), child<QWidget>("dtpStart"));
    }

    void tabOrder() {
        // An address mask selects the address mode, so the source frame's octets m1 to m4 are in
        // the tab chain and the source host edit is not.
        open(Request({{"source_address_mask", "1.2.3.4"}}));
        const QStringList expected = {
            "dtpStartT", "dtpEnd", "dtpEndT", "cbxAdapter", "cbxProtocol", "cbxSrc", "m1",
            "m2",        "m3",     "m4",      "cbxDest",    "edDestHost",  "bOK",    "bCancel"};
        QStringList seen;
        for (int i = 0; i < expected.size(); ++i) {
            // Each Tab goes to whatever holds the focus, starting at dtpStart, so the pickers'
            // event filter is exercised too.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* w = QApplication::focusWidget();
            // The editable adapter box passes the focus to its line edit.
            seen.append(w->objectName().isEmpty() ? w->parentWidget()->objectName()
                                                  : w->objectName());
        }
        QCOMPARE(seen, expected);
    }

    // Saves an image of a typically filled dialog to the path the build defines and compares
    // nothing.
    void screenshot() {
        open(Request({{"adapters_list", "(eth0,ppp0)"},
                      {"adapter_name", "eth0"},
                      {"protocol", "tcp"},
                      {"service", "ftp"},
                      {"source_address_mask", "192.168.*.*"},
                      {"dest_host_mask", "gw*"}}));
        QVERIFY(dlg_->grab().save(SCREENSHOT_PATH));
    }

    void fillAdapters_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("shown");
        QTest::newRow("Adapters.caseInsensitive")
            << "(eth0,ppp0)"
            << "PPP0" << QStringList{"eth0", "ppp0"} << "ppp0";
        // Insertion is case-insensitive, so 'Eth1' sorts between 'eth0' and 'ppp0'.
        QTest::newRow("Adapters.sorted") << "(ppp0,Eth1,eth0)"
                                         << "" << QStringList{"eth0", "Eth1", "ppp0"} << "";
        // The blank ends the list before ppp0 and the missing ')' throws, so ppp0 is neither
        // listed nor selected.
        QTest::newRow("Adapters.blankBeforeComma") << "(eth0 ,ppp0)"
                                                   << "ppp0" << QStringList{"eth0"} << "";
        // The name is selected before the closing check, so eth0 is chosen although the parse
        // fails.
        QTest::newRow("Adapters.blankEndsButSelects") << "(eth0 ,ppp0)"
                                                      << "ETH0" << QStringList{"eth0"} << "eth0";
        // The empty place between the commas adds no item.
        QTest::newRow("Adapters.twoCommas") << "(eth0,,ppp0)"
                                            << "" << QStringList{"eth0", "ppp0"} << "";
        // Duplicate names are both kept.
        QTest::newRow("Adapters.twice") << "(eth0,eth0)"
                                        << "" << QStringList{"eth0", "eth0"} << "";
        // Without the opening parenthesis the parse throws at once and nothing is listed.
        QTest::newRow("Adapters.noParenthesis") << "eth0,ppp0)"
                                                << "eth0" << QStringList{} << "";
        // A name that is not listed leaves the box showing nothing.
        QTest::newRow("Adapters.notListed") << "(eth0)"
                                            << "wlan0" << QStringList{"eth0"} << "";
        QTest::newRow("Adapters.empty") << ""
                                        << "eth0" << QStringList{} << "";
    }

    void fillAdapters() {
        QFETCH(QString, list);
        QFETCH(QString, name);
        QFETCH(QStringList, items);
        QFETCH(QString, shown);
        open(
            Request({{"adapters_list", list.toStdString()}, {"adapter_name", name.toStdString()}}));
        QCOMPARE(Items(child<QComboBox>("cbxAdapter")), items);
        QCOMPARE(child<QComboBox>("cbxAdapter")->currentText(), shown);
    }

    void fillPeriod_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        QTest::newRow("Period.both")
            << "20040229123000"
            << "20040301000001" << QDateTime(QDate(2004, 2, 29), QTime(12, 30))
            << QDateTime(QDate(2004, 3, 1), QTime(0, 0, 1));
        // An empty end leaves the start's value in place, so both pickers show the start.
        QTest::newRow("Period.noEnd") << "20040229123000"
                                      << "" << QDateTime(QDate(2004, 2, 29), QTime(12, 30))
                                      << QDateTime(QDate(2004, 2, 29), QTime(12, 30));
        // A start stamp too short to read leaves 0.0, shown as 30 December 1899, while the end is
        // read on its own.
        QTest::newRow("Period.badStart")
            << "2003022912"
            << "20030301000000" << QDateTime(QDate(1899, 12, 30), QTime(0, 0))
            << QDateTime(QDate(2003, 3, 1), QTime(0, 0));
        // Dates before the pickers' default lower limit show, because the constructor widens the
        // range.
        QTest::newRow("Period.beforeReform")
            << "16000101000000"
            << "17520914000000" << QDateTime(QDate(1600, 1, 1), QTime(0, 0))
            << QDateTime(QDate(1752, 9, 14), QTime(0, 0));
        // The end shown is not the requested year, yet openEndIsWrittenBack shows that ReadBack
        // returns the same stamp.
        QTest::newRow("Period.openEnd")
            << "20240101000000"
            << "22220101000000" << QDateTime(QDate(2024, 1, 1), QTime(0, 0))
            << QDateTime(QDate(4637, 11, 26), QTime(0, 0));
    }

    void fillPeriod() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        open(Request({{"period_from", from.toStdString()}, {"period_to", to.toStdString()}}));
        QCOMPARE(child<QDateEdit>("dtpStart")->date(), start.date());
        QCOMPARE(child<QTimeEdit>("dtpStartT")->time(), start.time());
        QCOMPARE(child<QDateEdit>("dtpEnd")->date(), end.date());
        QCOMPARE(child<QTimeEdit>("dtpEndT")->time(), end.time());
    }

    // Reading back straight after Fill gives both stamps unchanged, the open end included.
    void openEndIsWrittenBack() {
        open(Request({{"period_to", "22220101000000"}}));
        const RequestChoices out = dlg_->ReadBack();
        QCOMPARE(QString::fromStdString(out.period_from), QString("20240101000000"));
        QCOMPARE(QString::fromStdString(out.period_to), QString("22220101000000"));
    }

    // Both texts are filled whatever the mode; only the visible frames follow the mode boxes.
    void fillSourceAndDestination() {
        open(Request({{"source_address_mask", "10.20.*.*"},
                      {"source_host_mask", "ignored"},
                      {"dest_host_mask", "gw*"}}));
        QCOMPARE(child<QComboBox>("cbxSrc")->currentIndex(), 1);
        QVERIFY(child<QWidget>("pSrcIP")->isVisible());
        QVERIFY(!child<QWidget>("pSrcHost")->isVisible());
        QCOMPARE(child<QLineEdit>("edSrcHost")->text(), QString("ignored"));
        QCOMPARE(child<QComboBox>("cbxDest")->currentIndex(), 0);
        QVERIFY(child<QWidget>("pDestHost")->isVisible());
        QVERIFY(!child<QWidget>("pDestIP")->isVisible());
        QCOMPARE(child<QLineEdit>("edDestHost")->text(), QString("gw*"));
        choose("cbxDest", 1);
        QVERIFY(child<QWidget>("pDestIP")->isVisible());
        QVERIFY(!child<QWidget>("pDestHost")->isVisible());
        // Selections made from code run no handler.
        child<QComboBox>("cbxDest")->setCurrentIndex(0);
        child<QComboBox>("cbxProtocol")->setCurrentIndex(2);
        QVERIFY(child<QWidget>("pDestIP")->isVisible());
        QVERIFY(!child<QWidget>("pPort")->isVisible());
    }

    void fillProtocol_data() {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("servicePanel");
        QTest::newRow("Protocol.empty") << ""
                                        << "Any IP protocol" << false;
        // The case-insensitive lookup selects the lower-case item and shows the service panel.
        QTest::newRow("Protocol.capitals") << "TCP"
                                           << "tcp" << true;
        QTest::newRow("Protocol.udp") << "udp"
                                      << "udp" << true;
        // icmp has no services, so the panel stays hidden.
        QTest::newRow("Protocol.icmp") << "icmp"
                                       << "icmp" << false;
        // An unknown protocol keeps 'any' and hides the panel, yet the service text is still
        // filled.
        QTest::newRow("Protocol.unknown") << "sctp"
                                          << "Any IP protocol" << false;
    }

    void fillProtocol() {
        QFETCH(QString, protocol);
        QFETCH(QString, shown);
        QFETCH(bool, servicePanel);
        open(Request({{"protocol", protocol.toStdString()}, {"service", "ftp"}}));
        QCOMPARE(child<QComboBox>("cbxProtocol")->currentText(), shown);
        QCOMPARE(child<QWidget>("pPort")->isVisible(), servicePanel);
        QCOMPARE(child<QLineEdit>("edPorts")->text(), QString("ftp"));
    }

    // Without a services file both TCP and UDP show the default list.
    void servicesWithoutFile() {
        open(Request({{"protocol", "tcp"}}));
        QCOMPARE(Lines(child<QListWidget>("lbxPorts")), DefaultServices);
        choose("cbxProtocol", 3);
        QCOMPARE(Lines(child<QListWidget>("lbxPorts")), DefaultServices);
    }

    // A file with only a [tcp] section gives UDP an empty list, while the panel still shows.
    void servicesFromFile() {
        writeServices("[tcp]\n21=ftp\n8080=http-alt\n");
        open(Request({{"protocol", "tcp"}, {"service", "typed"}}));
        QCOMPARE(Lines(child<QListWidget>("lbxPorts")), QStringList({"21=ftp", "8080=http-alt"}));
        choose("cbxProtocol", 3);
        QVERIFY(child<QWidget>("pPort")->isVisible());
        QCOMPARE(Lines(child<QListWidget>("lbxPorts")), QStringList());
        choose("cbxProtocol", 1);
        QVERIFY(!child<QWidget>("pPort")->isVisible());
        // The file is read again each time the protocol is chosen; the typed text stays.
        writeServices("[tcp]\n443=shttp\n");
        choose("cbxProtocol", 2);
        QCOMPARE(Lines(child<QListWidget>("lbxPorts")), QStringList({"443=shttp"}));
        QCOMPARE(child<QLineEdit>("edPorts")->text(), QString("typed"));
    }

    // One click makes row 5 current, then the double-click copies 'shttp' from '443=shttp' into
    // the edit.
    void doubleClickTakesTheServiceName() {
        open(Request({{"protocol", "udp"}}));
        auto* ports = child<QListWidget>("lbxPorts");
        const QRect line = ports->visualItemRect(ports->item(5));
        QTest::mouseClick(ports->viewport(), Qt::LeftButton, {}, line.center());
        QTest::mouseDClick(ports->viewport(), Qt::LeftButton, {}, line.center());
        QCOMPARE(child<QLineEdit>("edPorts")->text(), QString("shttp"));
    }

    // Each row picks the protocol, source mode and destination mode by index; make fills in the
    // fixed period and adapter.
    void readBack_data() {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("destination");
        QTest::addColumn<RequestChoices>("expected");
        const auto make = [](std::string protocol, std::string service, std::string srcHost,
                             std::string srcAddress, std::string destHost,
                             std::string destAddress) {
            return RequestChoices{"20240101000000", "20240102000000", "eth0",   protocol,   service,
                                  srcHost,          srcAddress,       destHost, destAddress};
        };
        // With any protocol, neither a protocol nor a service is sent.
        QTest::newRow("ReadBack.any") << 0 << 0 << 0 << make("", "", "src*", "", "dst*", "");
        // icmp sends no service although 'ftp' is in the edit.
        QTest::newRow("ReadBack.icmp")
            << 1 << 1 << 0 << make("icmp", "", "", "10.*.1.*", "dst*", "");
        QTest::newRow("ReadBack.tcp")
            << 2 << 0 << 1 << make("tcp", "ftp", "src*", "", "", "*.*.2.*");
        QTest::newRow("ReadBack.udp")
            << 3 << 1 << 1 << make("udp", "ftp", "", "10.*.1.*", "", "*.*.2.*");
    }

    void readBack() {
        QFETCH(int, protocol);
        QFETCH(int, source);
        QFETCH(int, destination);
        QFETCH(RequestChoices, expected);
        // The frames complete the short masks with wildcards, so they read back as '10.*.1.*' and
        // '*.*.2.*'.
        open(Request({{"adapters_list", "(eth0)"},
                      {"adapter_name", "eth0"},
                      {"service", "ftp"},
                      {"source_host_mask", "src*"},
                      {"source_address_mask", "10..*.1"},
                      {"dest_host_mask", "dst*"},
                      {"dest_address_mask", "*.*.2"}}));
        choose("cbxProtocol", protocol);
        choose("cbxSrc", source);
        choose("cbxDest", destination);
        QCOMPARE(dlg_->ReadBack(), expected);
    }

    // Text typed into the editable adapter box is sent but never added to its items, even after
    // Enter accepts the dialog.
    void typedAdapterIsSent() {
        open(Request({{"adapters_list", "(eth0)"}}));
        auto* adapter = child<QComboBox>("cbxAdapter");
        adapter->setFocus();
        QTest::keyClicks(adapter, "wlan7");
        QCOMPARE(QString::fromStdString(dlg_->ReadBack().adapter_name), QString("wlan7"));
        // Enter in the box is the default button's, as everywhere in the dialog.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(!dlg_->isVisible());
        QCOMPARE(dlg_->result(), int(QDialog::Accepted));
        QCOMPARE(QString::fromStdString(dlg_->ReadBack().adapter_name), QString("wlan7"));
        QCOMPARE(Items(adapter), QStringList({"eth0"}));
    }

    // An empty end equals the start, so OK warns once and keeps the dialog open; moving the end
    // one second later lets OK close it.
    void okWithEmptyIntervalIsRefused() {
        open(Request({{"period_to", ""}}));
        MessageBoxAnswerer answerer;
        QTest::mouseClick(child<QPushButton>("bOK"), Qt::LeftButton);
        QCOMPARE(answerer.texts(),
                 QStringList({"Error: Start time is greater than or equal to End time!"}));
        QCOMPARE(answerer.icons(), QList<QMessageBox::Icon>({QMessageBox::Warning}));
        // The warning's caption is the application's display name.
        QCOMPARE(answerer.captions(), QStringList({QGuiApplication::applicationDisplayName()}));
        QVERIFY(dlg_->isVisible());
        setEnd(QDate(2024, 1, 1), QTime(0, 0, 1));
        QTest::mouseClick(child<QPushButton>("bOK"), Qt::LeftButton);
        QCOMPARE(answerer.texts().size(), 1);
        QVERIFY(!dlg_->isVisible());
        QCOMPARE(dlg_->result(), int(QDialog::Accepted));
    }

    // All three failures are reported on one OK, in the order interval, source, destination.
    void allThreeChecksRunOnEveryOk() {
        open(Request({{"period_to", "20230101000000"},
                      {"source_address_mask", "1.2.3.4"},
                      {"dest_address_mask", "5.6.7.8"}}));
        // Typed while the host name is chosen: the hidden frame is still checked.
        choose("cbxSrc", 0);
        // '4*' is neither the wildcard nor a whole number, so the source frame is invalid.
        auto* m2 = child<TQXMIPAddrEdit>("ipSrc")->findChild<QLineEdit*>("m2");
        m2->setText("4*");
        auto* m3 = child<TQXMIPAddrEdit>("ipDest")->findChild<QLineEdit*>("m3");
        child<TQXMIPAddrEdit>("ipDest")->setFocus();
        m3->setFocus();
        m3->selectAll();
        // '*1' is invalid in the same way, this time typed into the focused octet.
        QTest::keyClicks(m3, "*1");
        MessageBoxAnswerer answerer;
        // Return in an octet presses the default OK button.
        QTest::keyClick(m3, Qt::Key_Return);
        QCOMPARE(answerer.texts(),
                 QStringList({"Error: Start time is greater than or equal to End time!",
                              "Error: Invalid source IP-address!",
                              "Error: Invalid destination IP-address!"}));
        QVERIFY(dlg_->isVisible());
        // The dialog's focus, which it gets back once the last message box has gone.
        QWidget* focus = dlg_->focusWidget();
        QVERIFY(focus);
        // The focus ends in the destination frame, the last one to fail, and lands on its first
        // octet m1, not on m3.
        QCOMPARE(focus->objectName(), QString("m1"));
        QVERIFY(child<TQXMIPAddrEdit>("ipDest")->isAncestorOf(focus));
    }

    // The source frame is hidden by the host-name mode but still invalid, so its mode box cbxSrc
    // takes the focus instead.
    void hiddenInvalidFrameFocusesItsModeBox() {
        open(Request({{"source_address_mask", "1*.2.3.4"}, {"source_host_mask", "web"}}));
        choose("cbxSrc", 0);
        // The focus starts in another control, so it is the check that moves it to cbxSrc.
        child<QLineEdit>("edDestHost")->setFocus();
        MessageBoxAnswerer answerer;
        QTest::mouseClick(child<QPushButton>("bOK"), Qt::LeftButton);
        QCOMPARE(answerer.texts(), QStringList({"Error: Invalid source IP-address!"}));
        QVERIFY(dlg_->isVisible());
        QCOMPARE(dlg_->focusWidget(), child<QWidget>("cbxSrc"));
    }

    // Escape rejects without a warning although the interval and the source mask are invalid, and
    // the histories are saved all the same.
    void cancelRunsNoCheckAndSavesHistories() {
        open(Request({{"period_to", ""}, {"source_address_mask", "1*.2.3.4"}}));
        auto* ipDest = child<TQXMIPAddrEdit>("ipDest");
        choose("cbxDest", 1);
        ipDest->setFocus();
        // Only the first octet is typed; the saved history holds '172.*.*.*'.
        QTest::keyClicks(QApplication::focusWidget(), "172");
        MessageBoxAnswerer answerer;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(answerer.texts().isEmpty());
        QVERIFY(!dlg_->isVisible());
        QCOMPARE(dlg_->result(), int(QDialog::Rejected));
        // Read back through QSettings under the same names that the history key uses.
        QSettings file(QSettings::NativeFormat, QSettings::UserScope, "Quellmark", "Flowtally");
        QCOMPARE(file.value("Plugins/poly_view/DestinationIPHistory/Item0").toString(),
                 QString("172.*.*.*"));
        // A single destination entry is saved, and the source history stays empty although its
        // frame holds a filled mask.
        QVERIFY(!file.contains("Plugins/poly_view/DestinationIPHistory/Item1"));
        QVERIFY(!file.contains("Plugins/poly_view/SourceIPHistory/Item0"));
    }

    // Closing the window goes through reject, so no check runs and no warning appears.
    void closeBoxCancels() {
        open(Request({{"period_to", ""}}));
        MessageBoxAnswerer answerer;
        dlg_->close();
        QVERIFY(answerer.texts().isEmpty());
        QCOMPARE(dlg_->result(), int(QDialog::Rejected));
    }

    void historiesAreLoadedOnCreation() {
        {
            // The inner scope destroys this QSettings object, which writes the values out before
            // the dialog loads them.
            QSettings file(QSettings::NativeFormat, QSettings::UserScope, "Quellmark", "Flowtally");
            file.setValue("Plugins/poly_view/SourceIPHistory/Item0", "10.0.0.1");
            file.setValue("Plugins/poly_view/DestinationIPHistory/Item0", "10.0.0.2");
            file.setValue("Plugins/poly_view/DestinationIPHistory/Item1", "10.0.0.3");
        }
        // Histories stored before the dialog exists appear in the frames in item order.
        open(Request({}));
        QCOMPARE(child<TQXMIPAddrEdit>("ipSrc")->History(), QStringList({"10.0.0.1"}));
        QCOMPARE(child<TQXMIPAddrEdit>("ipDest")->History(), QStringList({"10.0.0.2", "10.0.0.3"}));
    }
};

QTEST_MAIN(PolyviewDlgTest)
#include "polyview_dlg_test.moc"
