// The address edit frame driven through its octet boxes: typing rules, moves between octets,
// wildcards, reading and setting the dotted text, and the picked-entry event.
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

#include "plugin/ui/history_pick_event.h"
#include "plugin/ui/ip_addr_edit.h"
#include "plugin/ui/test_support.h"

using polyview::ShowActive;

// Each test drives the frame through real key and focus events in a shown window, with a plain
// line edit before it and after it so that the focus can enter and leave the frame.
class IpAddrEditTest : public QObject {
    Q_OBJECT

  private:
    // Owns the window and every widget in it; cleanup resets it, so each test starts from a new
    // frame.
    std::unique_ptr<QWidget> host_;
    // Takes the focus at the end of init, so the frame starts unfocused and the first focus given
    // inside it counts as entering the frame.
    QLineEdit* before_ = nullptr;
    TQXMIPAddrEdit* frame_ = nullptr;
    // Gives a focus target outside the frame but in the same window, which onFocusChanged needs
    // before it treats a move as leaving.
    QLineEdit* after_ = nullptr;

    // Looks the octet boxes up by the object names the form gives them.
    QLineEdit* box(const char* name) const { return frame_->findChild<QLineEdit*>(name); }
    QStringList octets() const {
        return {box("m1")->text(), box("m2")->text(), box("m3")->text(), box("m4")->text()};
    }
    // Entering the frame always lands on m1; from there the focus may move to any octet.
    void focusOctet(const char* name) {
        box("m1")->setFocus();
        box(name)->setFocus();
    }
    // Gives an empty name when no widget has the focus, so a failed comparison prints a value
    // instead of dereferencing null.
    QString focusedName() const {
        return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
    }

  private slots:
    void init() {
        // Fixes the default locale so that no result depends on the machine's settings.
        QLocale::setDefault(QLocale::c());
        host_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(host_.get());
        before_ = new QLineEdit(host_.get());
        before_->setObjectName("before");
        frame_ = new TQXMIPAddrEdit(host_.get());
        frame_->setObjectName("ipSrc");
        // At 208 by 33 the frame places pEdit at (5, 5) with a size of 198 by 22, which
        // layoutOfTheFrame checks.
        frame_->setFixedSize(208, 33);
        after_ = new QLineEdit(host_.get());
        after_->setObjectName("after");
        layout->addWidget(before_);
        layout->addWidget(frame_);
        layout->addWidget(after_);
        // Focus changes need a shown window; the test stops here if ShowActive reports failure.
        QVERIFY(ShowActive(host_.get()));
        before_->setFocus();
    }

    // Destroying the host also destroys the frame and both line edits; the raw pointers dangle
    // until the next init sets them again.
    void cleanup() { host_.reset(); }

    // Positions inside pEdit are measured inside its border.
    void layoutOfTheFrame() {
        auto* pEdit = frame_->findChild<QFrame*>("pEdit");
        QCOMPARE(pEdit->geometry(), QRect(5, 5, 198, 22));
        const QPoint inside = pEdit->contentsRect().topLeft();
        QCOMPARE(inside, QPoint(1, 1));
        // Moving each child back by the 1-pixel border puts m1 at the form's origin. The drop-down
        // spans 176 to 194 and so ends inside the 196 pixels that the border leaves.
        QCOMPARE(box("m1")->geometry().translated(-inside), QRect(0, 0, 40, 19));
        QCOMPARE(box("m4")->geometry().translated(-inside), QRect(135, 0, 40, 19));
        QCOMPARE(frame_->findChild<QWidget*>("sbDropDown")->geometry().translated(-inside),
                 QRect(176, 0, 18, 18));
    }

    // The octets read like the text around them: the same size and weight, a fixed pitch.
    void octetsTakeTheSurroundingFont() {
        // QFontInfo compares the fonts as they resolve, not as they are requested.
        const QFontInfo around(host_->font());
        for (const char* name : {"m1", "m4"}) {
            const QFontInfo octet(box(name)->font());
            QCOMPARE(octet.pixelSize(), around.pixelSize());
            QCOMPARE(octet.weight(), around.weight());
            QVERIFY(octet.fixedPitch());
        }
    }

    // The 1-pixel frame of pEdit shows whole on all four sides, with an address in the boxes.
    void borderIsNotPaintedOver() {
        // Three-digit octets give the boxes their widest text.
        frame_->SetText("192.168.100.200");
        auto* pEdit = frame_->findChild<QFrame*>("pEdit");
        const QImage image = pEdit->grab().toImage();
        // An empty result means that every pixel of the 1-pixel border still has the frame's
        // colour; otherwise the result names the first pixel that differs.
        const QString off =
            polyview::FirstPixelOffBorder(image, pEdit->palette().color(QPalette::WindowText), 1);
        QVERIFY2(off.isEmpty(), qPrintable("border pixel " + off + " is painted over"));
    }

    // The boxes start empty and an empty octet is well formed, so the frame is valid. GetText
    // reads each empty box as the wildcard and records exactly one entry.
    void untouchedFrameReadsAllWildcards() {
        QVERIFY(frame_->IsValid());
        QCOMPARE(frame_->GetText(), QString("*.*.*.*"));
        QCOMPARE(frame_->History(), QStringList({"*.*.*.*"}));
    }

    // "19" stays in m1, and the third digit makes m1Change move to m2. "10" stays in m2, Tab moves
    // to m3 where "*" is typed, and m4 is never reached, so it stays empty.
    void typingThreeDigitsMovesOn() {
        box("m1")->setFocus();
        QTest::keyClicks(box("m1"), "19");
        QCOMPARE(focusedName(), QString("m1"));
        QTest::keyClicks(box("m1"), "2");
        QCOMPARE(focusedName(), QString("m2"));
        QTest::keyClicks(QApplication::focusWidget(), "10");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClicks(QApplication::focusWidget(), "*");
        QCOMPARE(octets(), QStringList({"192", "10", "*", ""}));
    }

    // With "678" and the caret at the end, m1KeyPress refuses the '9' because the box already
    // holds three characters. Once the text is selected, the '9' replaces it.
    void fullOctetRefusesMoreUnlessSelected() {
        frame_->SetText("123.4.5.678");
        focusOctet("m4");
        QTest::keyClick(box("m4"), Qt::Key_End);
        QTest::keyClick(box("m4"), '9');
        QCOMPARE(box("m4")->text(), QString("678"));
        box("m4")->selectAll();
        QTest::keyClick(box("m4"), '9');
        QCOMPARE(box("m4")->text(), QString("9"));
    }

    // The dot, the letter, the dash, the slash and the blank are all refused, so only "12" lands.
    // Two digits are too few to move the focus on.
    void otherCharactersAreDropped() {
        focusOctet("m2");
        QTest::keyClicks(box("m2"), "1.a-/ 2");
        QCOMPARE(box("m2")->text(), QString("12"));
        QCOMPARE(focusedName(), QString("m2"));
    }

    // The paste keys reach an octet box as characters too, and only digits and "*" may be
    // typed: a copied address cannot land in one octet.
    void pasteKeysAreDropped_data() {
        // Each row gives the key, the modifiers and the text that the event carries: one text is a
        // single control character and the other is empty.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("typed");
        QTest::newRow("ctrlV") << int(Qt::Key_V) << int(Qt::ControlModifier) << QString("\x16");
        QTest::newRow("shiftInsert") << int(Qt::Key_Insert) << int(Qt::ShiftModifier) << QString();
    }

    void pasteKeysAreDropped() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, typed);
        // The clipboard holds a whole address, so a paste that got through would change m2; the
        // first compare checks that the clipboard took the text.
        QApplication::clipboard()->setText("10.0.0.1");
        QCOMPARE(QApplication::clipboard()->text(), QString("10.0.0.1"));
        focusOctet("m2");
        QTest::keyClicks(box("m2"), "1");
        // Neither row's text is one printable character, so m1KeyPress would let both pass. Only
        // the QKeySequence::Paste match in eventFilter drops them.
        QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), typed);
        QApplication::sendEvent(box("m2"), &press);
        QCOMPARE(box("m2")->text(), QString("1"));
        QCOMPARE(focusedName(), QString("m2"));
    }

    // '*' is accepted in any position, so "1*" can be typed. It is not well formed, which makes
    // IsValid false, and GetText reads it as the wildcard.
    void digitAndStarIsTypedButInvalid() {
        focusOctet("m3");
        QTest::keyClicks(box("m3"), "1*");
        QCOMPARE(box("m3")->text(), QString("1*"));
        QVERIFY(!frame_->IsValid());
        QCOMPARE(frame_->GetText(), QString("*.*.*.*"));
    }

    // The check covers only the form of an octet, not its range. The third digit moves the focus
    // on to the still-empty m2.
    void threeNinesAreValid() {
        box("m1")->setFocus();
        QTest::keyClicks(box("m1"), "999");
        QVERIFY(frame_->IsValid());
        QCOMPARE(frame_->GetText(), QString("999.*.*.*"));
    }

    // Each row first applies `before`; an empty one fills all four boxes with the wildcard, so a
    // "*" in the expected list marks an octet that the reading never reached.
    void setText_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("SetText.dotted") << ""
                                        << "192.168.1.20" << QStringList{"192", "168", "1", "20"};
        QTest::newRow("SetText.separators") << ""
                                            << "10-1 ;2:3" << QStringList{"10", "1", "2", "3"};
        // Reading stops after two parts, so m3 and m4 keep the 9s of `before`.
        QTest::newRow("SetText.twoParts") << "9.9.9.9"
                                          << "1.2" << QStringList{"1", "2", "9", "9"};
        QTest::newRow("SetText.doubleDot") << ""
                                           << "1..2" << QStringList{"1", "2", "*", "*"};
        QTest::newRow("SetText.fifthPart") << ""
                                           << "1.2.3.4.5" << QStringList{"1", "2", "3", "4"};
        // SetText has no three-character limit, so four digits land in one box.
        QTest::newRow("SetText.longPart") << ""
                                          << "1234.5" << QStringList{"1234", "5", "*", "*"};
        QTest::newRow("SetText.empty") << "1.2.3.4"
                                       << "" << QStringList{"*", "*", "*", "*"};
        QTest::newRow("SetText.wildcards") << ""
                                           << "*.*.*.*" << QStringList{"*", "*", "*", "*"};
        // SkipWhite passes the leading blanks, and the slash, backslash and comma each serve as a
        // separator.
        QTest::newRow("SetText.leadingBlank") << ""
                                              << "  7/8\\9,0" << QStringList{"7", "8", "9", "0"};
        // After the separator is skipped the text is at its end, so the loop breaks before m2 and
        // the 5s remain.
        QTest::newRow("SetText.trailingSeparator") << "5.5.5.5"
                                                   << "1." << QStringList{"1", "5", "5", "5"};
    }

    void setText() {
        QFETCH(QString, before);
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        frame_->SetText(before);
        frame_->SetText(text);
        QCOMPARE(octets(), expected);
    }

    // SetText fills the boxes while Updating is set, so m1Change does not move the focus even
    // though m1 gets three digits.
    void setTextKeepsTheFocus() {
        box("m1")->setFocus();
        frame_->SetText("123.456.789.012");
        QCOMPARE(focusedName(), QString("m1"));
        QCOMPARE(frame_->GetText(), QString("123.456.789.12").replace("789.12", "789.012"));
    }

    // m1KeyPress lets Tab pass, and leaving an empty box within the window makes m1Exit fill it
    // with the wildcard.
    void leavingAnEmptyOctetFillsWildcard() {
        box("m1")->setFocus();
        QTest::keyClick(box("m1"), Qt::Key_Tab);
        QCOMPARE(box("m1")->text(), QString("*"));
        QCOMPARE(focusedName(), QString("m2"));
    }

    // Right at the end of m4 goes to octet (3 + 1) % 4, which is m1. Left at the start of m1 goes
    // to (0 + 3) % 4, which is m4.
    void arrowsMoveAndWrap() {
        frame_->SetText("1.2.3.4");
        focusOctet("m4");
        QTest::keyClick(box("m4"), Qt::Key_End);
        QTest::keyClick(box("m4"), Qt::Key_Right);
        QCOMPARE(focusedName(), QString("m1"));
        QTest::keyClick(box("m1"), Qt::Key_Home);
        QTest::keyClick(box("m1"), Qt::Key_Left);
        QCOMPARE(focusedName(), QString("m4"));
        // With the caret inside the text the arrow only moves the caret.
        QTest::keyClick(box("m4"), Qt::Key_Home);
        QTest::keyClick(box("m4"), Qt::Key_Right);
        QCOMPARE(focusedName(), QString("m4"));
    }

    // Focusing m3 from outside counts as entering the frame, and FrameEnter moves the focus to m1.
    void enteringTheFrameGoesToFirstOctet() {
        box("m3")->setFocus();
        QCOMPARE(focusedName(), QString("m1"));
    }

    // Moving to after_ leaves the frame within its window, so FrameExit calls GetText and records
    // "10.*.*.*". m2 to m4 were never focused, so m1Exit never filled them, and they stay empty.
    void leavingTheFrameRecordsTheAddress() {
        box("m1")->setFocus();
        QTest::keyClicks(box("m1"), "10");
        after_->setFocus();
        QCOMPARE(frame_->History(), QStringList({"10.*.*.*"}));
        QCOMPARE(octets(), QStringList({"10", "", "", ""}));
    }

    // A posted event waits in the queue, so the octets change only once sendPostedEvents delivers
    // it to event(). The 200-digit first octet arrives whole, as SetText sets no length limit.
    void pickedTextArrivesWhenPosted() {
        frame_->SetText("1.1.1.1");
        const QString longText = QString(200, u'7') + ".2.3.4";
        QCoreApplication::postEvent(frame_, new polyview::HistoryPickEvent(longText));
        QCOMPARE(octets(), QStringList({"1", "1", "1", "1"}));
        QCoreApplication::sendPostedEvents(frame_);
        QCOMPARE(octets(), QStringList({QString(200, u'7'), "2", "3", "4"}));
        QCOMPARE(frame_->ChosenText(), longText);
    }
};

// QTEST_MAIN creates the application that the widgets need and runs each private slot, with init
// before it and cleanup after it.
QTEST_MAIN(IpAddrEditTest)
#include "ip_addr_edit_test.moc"
