// The address history of a frame: loading and saving through the per-user store, and the
// drop-down window opened with F4 or the drop-down button, picked by keys or by the mouse.
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QSettings>
#include <QToolButton>
#include <QtTest>

#include <memory>

#include "plugin/ui/history_window.h"
#include "plugin/ui/ip_addr_edit.h"
#include "plugin/ui/test_support.h"

using polyview::ShowActive;
using polyview::TemporarySettingsStore;

namespace {
// Open drops SOFTWARE, takes the next two parts as vendor and product and makes the rest the group
// Plugins/poly_view, which the tests below open directly through QSettings.
const QString Key = "SOFTWARE\\Quellmark\\Flowtally\\Plugins\\poly_view";
}

class HistoryWindowTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TemporarySettingsStore> store_;
    // Parent of the frame, so resetting it also destroys the frame that frame_ points to.
    std::unique_ptr<QWidget> host_;
    TQXMIPAddrEdit* frame_ = nullptr;

    // Finds the four octet boxes by object name inside the frame; octets() reads them in order for
    // comparison.
    QLineEdit* box(const char* name) const { return frame_->findChild<QLineEdit*>(name); }
    QStringList octets() const {
        return {box("m1")->text(), box("m2")->text(), box("m3")->text(), box("m4")->text()};
    }
    // Looks for a visible window, since a closed window that deletes itself on close can stay
    // among the top-level widgets until the deletion has run.
    static TQXMHistoryWindow* openWindow() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<TQXMHistoryWindow*>(w); window && window->isVisible())
                return window;
        }
        return nullptr;
    }
    // A failed QVERIFY here only returns from this helper; the calling test records the failure
    // and goes on.
    void placeHost(int top) {
        host_->setGeometry(20, top, 220, 40);
        QVERIFY(ShowActive(host_.get()));
    }
    // Writes to the same vendor, product and group that LoadHistory reads for the source history,
    // in the Item0 upward form that Save produces.
    void storeHistory(const QStringList& texts) {
        QSettings file(QSettings::NativeFormat, QSettings::UserScope, "Quellmark", "Flowtally");
        file.beginGroup("Plugins/poly_view/SourceIPHistory");
        for (int i = 0; i < texts.size(); ++i)
            file.setValue(QString("Item%1").arg(i), texts[i]);
    }

  private slots:
    void init() {
        QLocale::setDefault(QLocale::c());
        store_ = std::make_unique<TemporarySettingsStore>();
        host_ = std::make_unique<QWidget>();
        frame_ = new TQXMIPAddrEdit(host_.get());
        frame_->setObjectName("ipSrc");
        frame_->setGeometry(5, 5, 208, 33);
    }

    // Closes a window a test left open, then destroys host and frame before the settings store.
    void cleanup() {
        if (TQXMHistoryWindow* window = openWindow())
            window->close();
        host_.reset();
        store_.reset();
    }

    // With nothing stored, F4 still opens a window, with no entries. SetText followed by GetText
    // puts the address into the history, as the Item0 written by SaveHistory shows.
    void firstUseIsEmptyAndSavesFromItem0() {
        frame_->LoadHistory(Key, "SourceIPHistory");
        QVERIFY(frame_->History().isEmpty());
        placeHost(100);
        box("m1")->setFocus();
        QTest::keyClick(box("m1"), Qt::Key_F4);
        TQXMHistoryWindow* window = openWindow();
        QVERIFY(window);
        QCOMPARE(window->List()->count(), 0);
        QTest::keyClick(window->List(), Qt::Key_Escape);
        QTRY_VERIFY(!openWindow());

        frame_->SetText("10.1.2.3");
        frame_->GetText();
        frame_->SaveHistory(Key, "SourceIPHistory");
        QSettings file(QSettings::NativeFormat, QSettings::UserScope, "Quellmark", "Flowtally");
        file.beginGroup("Plugins/poly_view/SourceIPHistory");
        QCOMPARE(file.childKeys(), QStringList({"Item0"}));
        QCOMPARE(file.value("Item0").toString(), QString("10.1.2.3"));
    }

    // Twenty-five distinct addresses with a limit of 20: the newest, .24, is Item0, and .0 to .4
    // are dropped as oldest, so Item19 is .5.
    void twentyFiveAddressesKeepTheLatestTwenty() {
        frame_->LoadHistory(Key, "DestinationIPHistory");
        for (int i = 0; i < 25; ++i) {
            frame_->SetText(QString("192.168.0.%1").arg(i));
            frame_->GetText();
        }
        frame_->SaveHistory(Key, "DestinationIPHistory");
        QSettings file(QSettings::NativeFormat, QSettings::UserScope, "Quellmark", "Flowtally");
        file.beginGroup("Plugins/poly_view/DestinationIPHistory");
        QCOMPARE(file.childKeys().size(), 20);
        QCOMPARE(file.value("Item0").toString(), QString("192.168.0.24"));
        QCOMPARE(file.value("Item19").toString(), QString("192.168.0.5"));
    }

    // Down reaches row 0 first because the window clears the current row when the list gets the
    // focus.
    void arrowKeysPickEachEntryAndEscapeKeepsIt() {
        storeHistory({"1.1.1.1", "2.2.2.2", "3.3.3.3"});
        frame_->LoadHistory(Key, "SourceIPHistory");
        placeHost(100);
        frame_->findChild<QToolButton*>("sbDropDown")->click();
        TQXMHistoryWindow* window = openWindow();
        QVERIFY(window);
        QCOMPARE(window->List()->count(), 3);
        QCOMPARE(window->List()->item(2)->text(), QString("3.3.3.3"));
        QVERIFY(window->grab().save(SCREENSHOT_PATH));

        QTest::keyClick(window->List(), Qt::Key_Down);
        // The frame takes the entry only once the window's own handling is over.
        QCOMPARE(octets(), QStringList({"", "", "", ""}));
        QTRY_COMPARE(octets(), QStringList({"1", "1", "1", "1"}));
        QTest::keyClick(window->List(), Qt::Key_Down);
        QTRY_COMPARE(octets(), QStringList({"2", "2", "2", "2"}));
        QTest::keyClick(window->List(), Qt::Key_Escape);
        QTRY_VERIFY(!openWindow());
        // Delivers anything still posted before checking that Escape left the last pick in place.
        QCoreApplication::processEvents();
        QCOMPARE(octets(), QStringList({"2", "2", "2", "2"}));
        // Picking does not reorder the history.
        QCOMPARE(frame_->History(), QStringList({"1.1.1.1", "2.2.2.2", "3.3.3.3"}));
    }

    void clickPicksAndCloses() {
        storeHistory({"1.1.1.1", "2.2.2.2", "3.3.3.3"});
        frame_->LoadHistory(Key, "SourceIPHistory");
        placeHost(100);
        box("m1")->setFocus();
        QTest::keyClick(box("m1"), Qt::Key_F4);
        TQXMHistoryWindow* window = openWindow();
        QVERIFY(window);
        QListWidget* list = window->List();
        const QPoint third = list->visualItemRect(list->item(2)).center();
        // The first move only arms the tracking; later moves select without picking.
        QTest::mouseMove(list->viewport(), third);
        QTest::mouseMove(list->viewport(), third + QPoint(1, 0));
        QCOMPARE(list->currentRow(), 2);
        QCoreApplication::processEvents();
        QCOMPARE(octets(), QStringList({"", "", "", ""}));
        // The press posts row 2's text and closes the window.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, third);
        QTRY_VERIFY(!openWindow());
        QTRY_COMPARE(octets(), QStringList({"3", "3", "3", "3"}));
    }

    void windowSitsBelowTheEditBox() {
        placeHost(100);
        frame_->ShowHistory();
        TQXMHistoryWindow* window = openWindow();
        QVERIFY(window);
        QWidget* edit = frame_->findChild<QWidget*>("pEdit");
        const QPoint corner = edit->mapToGlobal(QPoint(0, edit->height()));
        // The window is 198 by 150 with its top-left at the edit box's lower-left corner.
        QCOMPARE(window->geometry(), QRect(corner, QSize(198, 150)));
    }

    void windowNearTheScreenBottomOpensAbove() {
        const int screenHeight = QApplication::primaryScreen()->geometry().height();
        // The host sits 60 pixels above the screen's bottom, leaving no room for 150 pixels below
        // the edit box.
        placeHost(screenHeight - 60);
        frame_->ShowHistory();
        TQXMHistoryWindow* window = openWindow();
        QVERIFY(window);
        QWidget* edit = frame_->findChild<QWidget*>("pEdit");
        const QPoint corner = edit->mapToGlobal(QPoint(0, edit->height()));
        // Expected top is corner.y() minus 172 (22 plus the window's 150), so the window opens
        // above the box.
        QCOMPARE(window->geometry(), QRect(corner.x(), corner.y() - 22 - 150, 198, 150));
    }
};

QTEST_MAIN(HistoryWindowTest)
#include "history_window_test.moc"
