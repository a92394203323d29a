// GOTO and offsets, tracking mode and rates, manual slewing: the bytes on the line.
#include "tests/fixtures/FormHarness.h"

#include "motion/MotionKeys.h"
#include "platform/TImage.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

using namespace caelidor;

namespace {

QByteArray bytes(std::initializer_list<unsigned char> list) {
    QByteArray b;
    for (unsigned char c : list)
        b.append(char(c));
    return b;
}

const QByteArray StopAltAz = bytes({0x54, 0x01});

QByteArray slew(unsigned char axis, unsigned char dir, unsigned char hi = 15,
                unsigned char lo = 0) {
    return bytes({0x50, 0x03, axis, dir, hi, lo, 0, 0});
}

void setFields(std::initializer_list<QLineEdit*> fields,
               std::initializer_list<const char*> values) {
    auto v = values.begin();
    for (QLineEdit* f : fields)
        f->setText(QString::fromUtf8(*v++));
}

// Key events as the window system delivers them, auto-repeat flag included.
void key(QWindow* w, QEvent::Type type, int k, bool autoRepeat = false,
         Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent e(type, k, mods, QString(), autoRepeat);
    QCoreApplication::sendEvent(w, &e);
}
void press(TForm1& f, int k, bool rep = false) {
    key(f.windowHandle(), QEvent::KeyPress, k, rep);
}
void release(TForm1& f, int k, bool rep = false) {
    key(f.windowHandle(), QEvent::KeyRelease, k, rep);
}

// The frames on the line with the poll's requests left out (the poll runs throughout):
// the stream is cut into frames by their leading letter.
QByteArray withoutRequests(const QByteArray& all) {
    QByteArray out;
    for (qsizetype i = 0; i < all.size();) {
        const char c = all[i];
        const qsizetype length = c == 'B' || c == 'R' ? 10 : c == 'P' ? 8 : c == 'T' ? 2 : 1;
        if (c != 'Z' && c != 'E') out += all.mid(i, length);
        i += length;
    }
    return out;
}

QByteArray commands(HandControlPty& pty, int atLeast = 0) {
    QByteArray all = pty.take();
    for (int waited = 0; withoutRequests(all).size() < atLeast && waited < 3000; waited += 5) {
        QTest::qWait(5);
        all += pty.take();
    }
    QTest::qWait(20); // anything beyond what was expected would show too
    return withoutRequests(all + pty.take());
}

} // namespace

class MotionTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup() { h.reset(); }
    void gotoWithAndWithoutOffsets();
    void enterInAnEntryFieldSendsGoto();
    void offsetCommandsActOnTheCurrentPair();
    void trackingModes();
    void ratesInBothMenusAndOnFunctionKeys();
    void rateButtonOpensThePopupBelowIt();
    void arrowKeys_data();
    void arrowKeys();
    void heldKeysAutoRepeatAndEscape();
    void keysGoToAFocusedFieldAndAltIsLeftAlone();
    void journalFocusStillSlews();
    void dialsSlewWhileHeld();
    void rightButtonReleasedOutsideTheDialsStops();
    void arrowReleasedInsideAFieldStops();
    void deactivationWhileHeldStops();
    void failedPressLeavesTheFlagClear();
    void commandsOnAClosedPortFail();
    void keysForOtherWindowsAreLeftAlone();

private:
    std::unique_ptr<FormHarness> h;
};

void MotionTest::init() {
    h.reset(); // the old harness must give the error sink back before the new one takes it
    h = std::make_unique<FormHarness>();
    QVERIFY(h->active); // the key hook acts on the active main window
    QVERIFY(h->connectPort());
    h->pty.take();
}

void MotionTest::gotoWithAndWithoutOffsets() {
    TForm1& f = *h->form;
    setFields({f.Edit6, f.Edit7, f.Edit8, f.Edit5, f.Edit9, f.Edit10, f.Edit11},
              {"180", "0", "0", "+", "45", "0", "0"});
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    QCOMPARE(commands(h->pty, 10), QByteArray("B7FFF,1FFF"));

    setFields({f.Edit6, f.Edit7, f.Edit8, f.Edit5}, {"0", "0", "0", "x"}); // any letter is +
    f.FOffSetAzm = 1;
    f.FOffSetAlt = 0x1FFF;
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    QCOMPARE(commands(h->pty, 10), QByteArray("BFFFF,0000"));

    setFields({f.Edit6, f.Edit5, f.Edit9}, {"abc", "-", "0"}); // letters count as 0
    f.FOffSetAzm = f.FOffSetAlt = 0;
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    QCOMPARE(commands(h->pty, 10), QByteArray("B0000,FFFE"));

    // Equatorial: hours and the other pair of offsets.
    QTest::mouseClick(f.SBADDec, Qt::LeftButton);
    setFields({f.Edit1, f.Edit2, f.Edit3, f.Edit4, f.Edit12, f.Edit13, f.Edit15},
              {"6", "0", "0", "+", "90", "0", "0"});
    f.FOffSetAzm = 7; // not used in this mode
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    QCOMPARE(commands(h->pty, 10), QByteArray("R3FFF,3FFF"));
    f.FOffSetAD = 0x10;
    f.FOffSetDec = 0x4000;
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    QCOMPARE(commands(h->pty, 10), QByteArray("R3FEF,FFFF"));
    QVERIFY(h->errors.messages.isEmpty());
}

void MotionTest::enterInAnEntryFieldSendsGoto() {
    TForm1& f = *h->form;
    setFields({f.Edit6, f.Edit7, f.Edit8, f.Edit9, f.Edit10, f.Edit11},
              {"180", "0", "0", "45", "0", "0"});
    QTest::mouseClick(f.Edit5, Qt::LeftButton);
    QVERIFY(f.FEditing);
    f.Edit5->selectAll();
    QTest::keyClicks(f.Edit5, "+");
    QTest::keyClick(f.windowHandle(), Qt::Key_Return);
    QCOMPARE(commands(h->pty, 10), QByteArray("B7FFF,1FFF"));
    QCOMPARE(f.Edit5->text(), QStringLiteral("+")); // Enter went nowhere
    QCOMPARE(QApplication::focusWidget(), f.Button1);
    QVERIFY(!f.FEditing);
    QVERIFY(f.Timer1->isActive());
    QCOMPARE(h->pty.takeAtLeast(1), QByteArray("Z")); // the poll runs again
    // Enter on a button is not a GOTO of ours (the button's own click is).
    QTest::keyClick(f.Button2, Qt::Key_Return);
    QCOMPARE(commands(h->pty), QByteArray());
}

void MotionTest::offsetCommandsActOnTheCurrentPair() {
    TForm1& f = *h->form;
    // 1°00'00" is 182 counts, 0°01'00" is 3.
    setFields({f.Edit6, f.Edit7, f.Edit8, f.Edit5, f.Edit9, f.Edit10, f.Edit11},
              {"1", "0", "0", "+", "0", "1", "0"});
    f.FOffSetAD = 11;
    f.FOffSetDec = 12;
    f.Corriger1->trigger();
    f.Corriger1->trigger();
    QCOMPARE(f.FOffSetAzm, 364);
    QCOMPARE(f.FOffSetAlt, 6);
    f.Mmoriser1->trigger();
    f.Mmoriser1->trigger();
    QCOMPARE(f.FOffSetAzm, 182);
    QCOMPARE(f.FOffSetAlt, 3);
    f.Edit5->setText("-"); // -0°01'00" typed is 359°58'59": 65531 counts
    f.Corriger1->trigger();
    QCOMPARE(f.FOffSetAlt, std::uint16_t(3 + 65531));
    f.Mise01->trigger();
    QCOMPARE(f.FOffSetAzm, 0);
    QCOMPARE(f.FOffSetAlt, 0);
    QCOMPARE(f.FOffSetAD, 11); // the other pair is left alone
    QCOMPARE(f.FOffSetDec, 12);

    QTest::mouseClick(f.SBADDec, Qt::LeftButton);
    setFields({f.Edit1, f.Edit2, f.Edit3, f.Edit4, f.Edit12, f.Edit13, f.Edit15},
              {"6", "0", "0", "+", "45", "0", "0"});
    f.FOffSetAzm = 5;
    f.Mmoriser1->trigger();
    QCOMPARE(f.FOffSetAD, 16383);
    QCOMPARE(f.FOffSetDec, 8191);
    f.Mise01->trigger();
    QCOMPARE(f.FOffSetAD, 0);
    QCOMPARE(f.FOffSetAzm, 5);
    // Offset commands write nothing to the telescope.
    QCOMPARE(commands(h->pty), QByteArray());
}

void MotionTest::trackingModes() {
    TForm1& f = *h->form;
    const struct {
        QAction* item;
        unsigned char mode;
    } cases[] = {{f.RateMode13, 3},
                 {f.RateMode10, 0},
                 {f.RateMode10, 0},
                 {f.RateMode12, 2},
                 {f.RateMode11, 1}};
    for (const auto& c : cases) {
        c.item->trigger();
        QVERIFY(c.item->isChecked());
        QCOMPARE(commands(h->pty, 2).toHex(), bytes({0x54, c.mode}).toHex());
    }
    // The stop button sends the checked mode.
    f.RateMode12->trigger();
    commands(h->pty, 2);
    QTest::mouseClick(f.SpeedButton2, Qt::LeftButton);
    QCOMPARE(commands(h->pty, 2).toHex(), bytes({0x54, 0x02}).toHex());
}

void MotionTest::ratesInBothMenusAndOnFunctionKeys() {
    TForm1& f = *h->form;
    QCOMPARE(f.MenuRateItems.size(), 9);
    for (int i = 0; i < 9; ++i) {
        QCOMPARE(f.MenuRateItems[i]->text(), f.PopupRateItems[i]->text());
        QCOMPARE(f.MenuRateItems[i]->shortcut(), QKeySequence(Qt::Key(Qt::Key_F1 + i)));
        QCOMPARE(f.PopupRateItems[i]->shortcut(), QKeySequence(Qt::Key(Qt::Key_F1 + i)));
    }
    QCOMPARE(f.MenuRateItems[6]->text(), QStringLiteral("7 : 1°30' arc/sec (360x)"));
    f.PopupRateItems[2]->trigger();
    QVERIFY(f.MenuRateItems[2]->isChecked() && f.PopupRateItems[2]->isChecked());
    QCOMPARE(f.FTrackRate, 480);
    f.MenuRateItems[7]->trigger();
    QVERIFY(f.PopupRateItems[7]->isChecked() && !f.PopupRateItems[2]->isChecked());
    QCOMPARE(f.Button2->text(), QStringLiteral("8 : 3° arc/sec (720x)"));

    // F9 from inside an entry field: selects, sends nothing; the next slew carries it.
    QTest::mouseClick(f.Edit9, Qt::LeftButton);
    QTest::keyClick(f.windowHandle(), Qt::Key_F9);
    QVERIFY(f.MenuRateItems[8]->isChecked() && f.PopupRateItems[8]->isChecked());
    QCOMPARE(f.Button2->text(), QStringLiteral("9 : 4°30' arc/sec (1080x)"));
    QCOMPARE(f.FTrackRate, 64800);
    QCOMPARE(f.Edit9->text(), QStringLiteral("000"));
    QTest::keyClick(f.windowHandle(), Qt::Key_Escape);
    QCOMPARE(commands(h->pty), QByteArray());
    press(f, Qt::Key_Up);
    QCOMPARE(commands(h->pty, 8).toHex(' '), slew(17, 6, 253, 32).toHex(' '));
    QTest::keyClick(f.windowHandle(), Qt::Key_F1); // a rate change during a slew sends nothing
    QCOMPARE(commands(h->pty), QByteArray());
    release(f, Qt::Key_Up);
    QCOMPARE(commands(h->pty, 2), StopAltAz);
}

void MotionTest::rateButtonOpensThePopupBelowIt() {
    TForm1& f = *h->form;
    QTest::mouseClick(f.Button2, Qt::LeftButton);
    QTRY_VERIFY(f.PopupMenu1->isVisible());
    // The button's design place (1, 1) taken as a client point, then one pixel further.
    QCOMPARE(f.PopupMenu1->pos(), f.ClientArea->mapToGlobal(QPoint(1 + 1, 1 + 41 + 1)));
    f.PopupMenu1->close();
}

void MotionTest::arrowKeys_data() {
    QTest::addColumn<int>("keyCode");
    QTest::addColumn<bool>("invX");
    QTest::addColumn<bool>("invY");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("up") << int(Qt::Key_Up) << false << false << slew(17, 6);
    QTest::newRow("down") << int(Qt::Key_Down) << false << false << slew(17, 7);
    QTest::newRow("left") << int(Qt::Key_Left) << false << false << slew(16, 7);
    QTest::newRow("right") << int(Qt::Key_Right) << false << false << slew(16, 6);
    QTest::newRow("up inv Y") << int(Qt::Key_Up) << false << true << slew(17, 7);
    QTest::newRow("down inv Y") << int(Qt::Key_Down) << true << true << slew(17, 6);
    QTest::newRow("left inv X") << int(Qt::Key_Left) << true << false << slew(16, 6);
    QTest::newRow("right inv X") << int(Qt::Key_Right) << true << true << slew(16, 7);
    QTest::newRow("up, X only inverted") << int(Qt::Key_Up) << true << false << slew(17, 6);
    QTest::newRow("shift+left") << (Qt::Key_Left | Qt::ShiftModifier).toCombined() << false << false
                                << slew(16, 7);
}

void MotionTest::arrowKeys() {
    QFETCH(int, keyCode);
    QFETCH(bool, invX);
    QFETCH(bool, invY);
    QFETCH(QByteArray, frame);
    TForm1& f = *h->form;
    if (invX) f.InverserX1->trigger();
    if (invY) f.InverserY1->trigger();
    QCOMPARE(f.InverserX1->isChecked(), invX);
    QCOMPARE(f.InverserY1->isChecked(), invY);
    const auto mods = Qt::KeyboardModifiers(keyCode & Qt::KeyboardModifierMask);
    const int k = keyCode & ~Qt::KeyboardModifierMask;
    key(f.windowHandle(), QEvent::KeyPress, k, false, mods);
    QCOMPARE(commands(h->pty, 8).toHex(' '), frame.toHex(' '));
    key(f.windowHandle(), QEvent::KeyRelease, k, false, mods);
    QCOMPARE(commands(h->pty, 2), StopAltAz);
    QVERIFY(h->errors.messages.isEmpty());
}

void MotionTest::heldKeysAutoRepeatAndEscape() {
    TForm1& f = *h->form;
    // Held with auto-repeat as X11 reports it: release+press pairs, then the real release.
    press(f, Qt::Key_Right);
    for (int i = 0; i < 5; ++i) {
        release(f, Qt::Key_Right, true);
        press(f, Qt::Key_Right, true);
    }
    QCOMPARE(commands(h->pty, 8).toHex(' '), slew(16, 6).toHex(' '));
    // With the server's detectable auto-repeat: repeated presses alone.
    press(f, Qt::Key_Right);
    QCOMPARE(commands(h->pty), QByteArray());
    // Left while Right is held: its own slew; its release stops although Right is down.
    press(f, Qt::Key_Left);
    QCOMPARE(commands(h->pty, 8).toHex(' '), slew(16, 7).toHex(' '));
    release(f, Qt::Key_Left);
    QCOMPARE(commands(h->pty, 2), StopAltAz);
    press(f, Qt::Key_Right, true);
    QCOMPARE(commands(h->pty), QByteArray());
    release(f, Qt::Key_Right);
    QCOMPARE(commands(h->pty, 2), StopAltAz);

    // Up and Left together: one frame per axis, a stop at each release.
    press(f, Qt::Key_Up);
    press(f, Qt::Key_Left);
    release(f, Qt::Key_Up);
    release(f, Qt::Key_Left);
    QCOMPARE(commands(h->pty, 20).toHex(' '),
             (slew(17, 6) + slew(16, 7) + StopAltAz + StopAltAz).toHex(' '));

    // Escape and End: one stop at the press, nothing while held or at the release.
    for (int k : {int(Qt::Key_Escape), int(Qt::Key_End)}) {
        press(f, k);
        press(f, k, true);
        press(f, k, true);
        release(f, k);
        QCOMPARE(commands(h->pty, 2), StopAltAz);
    }
    QVERIFY(f.KeyHeld.none());
}

void MotionTest::keysGoToAFocusedFieldAndAltIsLeftAlone() {
    TForm1& f = *h->form;
    QTest::mouseClick(f.Edit7, Qt::LeftButton);
    f.Edit7->setCursorPosition(2);
    QTest::keyClick(f.windowHandle(), Qt::Key_Left);
    QCOMPARE(f.Edit7->cursorPosition(), 1); // the caret moved
    QTest::keyClick(f.windowHandle(), Qt::Key_End);
    QCOMPARE(f.Edit7->cursorPosition(), 2);
    QTest::keyClick(f.windowHandle(), Qt::Key_Escape);
    QCOMPARE(QApplication::focusWidget(), f.Button1);
    QCOMPARE(commands(h->pty), QByteArray());
    key(f.windowHandle(), QEvent::KeyPress, Qt::Key_Up, false, Qt::AltModifier);
    key(f.windowHandle(), QEvent::KeyRelease, Qt::Key_Up, false, Qt::AltModifier);
    QCOMPARE(commands(h->pty), QByteArray());
}

void MotionTest::journalFocusStillSlews() {
    TForm1& f = *h->form;
    f.Memo1->setPlainText("one\ntwo");
    f.Memo1->setFocus();
    QTextCursor c = f.Memo1->textCursor();
    c.setPosition(5);
    f.Memo1->setTextCursor(c);
    QTest::keyClick(f.windowHandle(), Qt::Key_Down);
    QTest::keyClick(f.windowHandle(), Qt::Key_Left);
    QCOMPARE(f.Memo1->textCursor().position(), 5);
    QCOMPARE(commands(h->pty, 20).toHex(' '),
             (slew(17, 7) + StopAltAz + slew(16, 7) + StopAltAz).toHex(' '));
}

void MotionTest::dialsSlewWhileHeld() {
    TForm1& f = *h->form;
    const struct {
        TImage* dial;
        QPoint at;
        Qt::MouseButton button;
        QByteArray frame;
    } cases[] = {
        {f.Image1, {10, 100}, Qt::LeftButton, slew(16, 7)},
        {f.Image1, {100, 10}, Qt::RightButton, slew(16, 6)},
        {f.Image1, {73, 50}, Qt::LeftButton, QByteArray()}, // the middle column
        {f.Image2, {140, 5}, Qt::MiddleButton, slew(17, 6)},
        {f.Image2, {5, 140}, Qt::LeftButton, slew(17, 7)},
        {f.Image2, {30, 73}, Qt::LeftButton, QByteArray()},
    };
    for (const auto& c : cases) {
        QTest::mousePress(c.dial, c.button, {}, c.at);
        QCOMPARE(commands(h->pty, c.frame.size()).toHex(' '), c.frame.toHex(' '));
        QTest::mouseRelease(c.dial, c.button, {}, c.at);
        QCOMPARE(commands(h->pty, 2), StopAltAz);
    }
}

void MotionTest::rightButtonReleasedOutsideTheDialsStops() {
    TForm1& f = *h->form;
    QWindow* w = f.windowHandle();
    const QPoint onDial = f.Image1->mapTo(&f, QPoint(120, 70));
    const QPoint onJournal = f.Memo1->mapTo(&f, QPoint(20, 20));
    for (Qt::MouseButton b : {Qt::RightButton, Qt::MiddleButton, Qt::LeftButton}) {
        QTest::mousePress(w, b, {}, onDial);
        QCOMPARE(commands(h->pty, 8).toHex(' '), slew(16, 6).toHex(' '));
        QTest::mouseMove(w, onJournal);
        QTest::mouseRelease(w, b, {}, onJournal);
        QCOMPARE(commands(h->pty, 2), StopAltAz);
    }
}

void MotionTest::arrowReleasedInsideAFieldStops() {
    TForm1& f = *h->form;
    press(f, Qt::Key_Down);
    QCOMPARE(commands(h->pty, 8).toHex(' '), slew(17, 7).toHex(' '));
    f.Edit9->setFocus(Qt::MouseFocusReason);
    release(f, Qt::Key_Down);
    QCOMPARE(commands(h->pty, 2), StopAltAz);
    QVERIFY(!f.KeyHeld[VK_DOWN]);
    // In the field the keys are the field's again.
    QTest::keyClick(f.windowHandle(), Qt::Key_Down);
    QCOMPARE(commands(h->pty), QByteArray());
}

void MotionTest::deactivationWhileHeldStops() {
    TForm1& f = *h->form;
    press(f, Qt::Key_Left);
    press(f, Qt::Key_Up);
    QCOMPARE(commands(h->pty, 16).size(), 16);
    QWidget other;
    other.show();
    other.activateWindow();
    QTRY_VERIFY(other.isActiveWindow());
    QCOMPARE(commands(h->pty, 2), StopAltAz); // one stop for everything moving
    QVERIFY(f.KeyHeld.none());
    // Deactivation with nothing held sends nothing.
    f.activateWindow();
    QTRY_VERIFY(f.isActiveWindow());
    other.activateWindow();
    QTRY_VERIFY(other.isActiveWindow());
    QCOMPARE(commands(h->pty), QByteArray());
    f.activateWindow();
    QTRY_VERIFY(f.isActiveWindow());
    press(f, Qt::Key_Left); // a fresh press slews again
    QCOMPARE(commands(h->pty, 8).toHex(' '), slew(16, 7).toHex(' '));
    release(f, Qt::Key_Left);
}

// A press refused by a closed port leaves its flag clear, so the next press tries again
// and the release sends nothing more.
void MotionTest::failedPressLeavesTheFlagClear() {
    TForm1& f = *h->form;
    QTest::mouseClick(f.Activer, Qt::LeftButton);
    QVERIFY(!f.ComPort1->Connected());
    press(f, Qt::Key_Right);
    QVERIFY(!f.KeyHeld[VK_RIGHT]);
    release(f, Qt::Key_Right);
    QCOMPARE(h->errors.messages, QStringList{"Operation failed: 9."});
}

void MotionTest::commandsOnAClosedPortFail() {
    TForm1& f = *h->form;
    QTest::mouseClick(f.Activer, Qt::LeftButton);
    QVERIFY(!f.ComPort1->Connected());
    const std::uint16_t offset = f.FOffSetAzm;
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    f.RateMode13->trigger();
    QTest::mouseClick(f.SpeedButton2, Qt::LeftButton);
    QTest::mousePress(f.Image1, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(h->errors.messages.size(), 4);
    for (const QString& m : h->errors.messages)
        QCOMPARE(m, QStringLiteral("Operation failed: 9."));
    QVERIFY(f.RateMode13->isChecked()); // the menu shows the mode that could not be sent
    QCOMPARE(f.FOffSetAzm, offset);
    QTest::qWait(100);
    QCOMPARE(h->pty.take(), QByteArray());
    QTest::mouseRelease(f.Image1, Qt::LeftButton, {}, QPoint(10, 10));
}

void MotionTest::keysForOtherWindowsAreLeftAlone() {
    TForm1& f = *h->form;
    QFileDialog dialog(&f);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.show();
    QTRY_VERIFY(dialog.windowHandle());
    key(dialog.windowHandle(), QEvent::KeyPress, Qt::Key_Up);
    key(dialog.windowHandle(), QEvent::KeyRelease, Qt::Key_Up);
    key(dialog.windowHandle(), QEvent::KeyPress, Qt::Key_Escape);
    QCOMPARE(commands(h->pty), QByteArray());
}

QTEST_MAIN(MotionTest)
#include "test_motion.moc"
