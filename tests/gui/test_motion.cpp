// GOTO and offsets, tracking mode and rates, manual slewing: the bytes on the line.
#include "tests/support/FormHarness.h"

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

// The frame expected when a slew ends while Azm/Alt is the checked tracking mode. It is the same
// 0x54 frame trackingModes() expects for mode 1, so stopping means sending the tracking mode
// again, and with another mode checked the second byte differs.
const QByteArray StopAltAz = bytes({0x54, 0x01});

// Builds the eight-byte slew frame. Axis 16 answers to left and right, 17 to up and down;
// direction 6 is up or right, 7 down or left, unless inverted. The rate goes high byte first, so
// the defaults 15 and 0 stand for 15 * 256 + 0 = 3840, the rate a fresh window slews at.
QByteArray slew(unsigned char axis, unsigned char dir, unsigned char hi = 15,
                unsigned char lo = 0) {
    return bytes({0x50, 0x03, axis, dir, hi, lo, 0, 0});
}

// Keys go to the window handle and not to a widget, so they take the whole path of a real key,
// through the key hook and on to whatever has the focus. With rep set the event is marked as
// auto-repeat.
void press(MainWindow& f, int k, bool rep = false) {
    key(f.windowHandle(), QEvent::KeyPress, k, rep);
}
void release(MainWindow& f, int k, bool rep = false) {
    key(f.windowHandle(), QEvent::KeyRelease, k, rep);
}

// Every frame the window wrote since the last look, requests left out, up to a fence.
QByteArray commands(FormHarness& h) {
    // Each call uses up what it returns, so a test must look after every step whose bytes it wants
    // to judge alone.
    bool fenced = false;
    const QByteArray all = h.writtenSoFar(&fenced);
    // Many tests expect an empty result. A fence that fails gives a text no test expects, so
    // silence on a broken line cannot pass for "nothing was sent".
    return fenced ? withoutRequests(all) : QByteArray("(the fence did not come back)");
}

} // namespace

// Every test drives a real window and compares the bytes that come out at the other end of the
// line. A slot ending in _data fills the table for the slot of the same name, which Qt Test then
// runs once per row, with init() and cleanup() around each row.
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
    void dialsSlewWhileHeld_data();
    void dialsSlewWhileHeld();
    void buttonReleasedOutsideTheDialsStops_data();
    void buttonReleasedOutsideTheDialsStops();
    void arrowReleasedInsideAFieldStops();
    void deactivationWhileHeldStops();
    void failedPressLeavesTheFlagClear();
    void commandsOnAClosedPortFail();
    void keysForOtherWindowsAreLeftAlone();

private:
    // Held by pointer so that the window can be destroyed and built again between tests; it is set
    // from init() to cleanup().
    std::unique_ptr<FormHarness> h;
};

void MotionTest::init() {
    h.reset(); // the old harness must give the error sink back before the new one takes it
    h = std::make_unique<FormHarness>();
    QVERIFY(h->active); // the key hook acts on the active main window
    QVERIFY(h->connectPort());
    // Connecting already writes requests of its own; dropping them here lets a test start from an
    // empty line.
    h->pty.take();
}

// A full turn is 65535 counts and fractions are cut off: 180° is 32767.5, sent as 7FFF, and 45° is
// 8191.875, sent as 1FFF. The offset is then subtracted in 16 bits.
void MotionTest::gotoWithAndWithoutOffsets() {
    MainWindow& f = *h->form;
    setFields(f,
              {"azimuthDegrees", "azimuthMinutes", "azimuthSeconds", "altitudeSign",
               "altitudeDegrees", "altitudeMinutes", "altitudeSeconds"},
              {"180", "0", "0", "+", "45", "0", "0"});
    QTest::mouseClick(control<QPushButton>(f, "gotoButton"), Qt::LeftButton);
    QCOMPARE(commands(*h), QByteArray("B7FFF,1FFF"));

    // The altitude fields are not set again and still hold 45°0'0", which the next expected value
    // relies on.
    setFields(f, {"azimuthDegrees", "azimuthMinutes", "azimuthSeconds", "altitudeSign"},
              {"0", "0", "0", "x"}); // any letter is +
    setOffset(f, &caelidor::PositionPanel::Offsets::azimuth, 1);
    setOffset(f, &caelidor::PositionPanel::Offsets::altitude, 0x1FFF);
    QTest::mouseClick(control<QPushButton>(f, "gotoButton"), Qt::LeftButton);
    // Azimuth 0 less offset 1 wraps round to FFFF; altitude 1FFF less offset 1FFF is 0000.
    QCOMPARE(commands(*h), QByteArray("BFFFF,0000"));

    setFields(f, {"azimuthDegrees", "altitudeSign", "altitudeDegrees"},
              {"abc", "-", "0"}); // letters count as 0
    setOffset(f, &caelidor::PositionPanel::Offsets::azimuth, 0);
    setOffset(f, &caelidor::PositionPanel::Offsets::altitude, 0);
    QTest::mouseClick(control<QPushButton>(f, "gotoButton"), Qt::LeftButton);
    // A minus sign with 0°00'00" does not give 0: it counts as 359°59'59", one second short of a
    // full turn, which is 65534.95 counts, cut to FFFE.
    QCOMPARE(commands(*h), QByteArray("B0000,FFFE"));

    // Equatorial: hours and the other pair of offsets.
    QTest::mouseClick(control<QToolButton>(f, "equatorialButton"), Qt::LeftButton);
    setFields(f,
              {"rightAscensionHours", "rightAscensionMinutes", "rightAscensionSeconds",
               "declinationSign", "declinationDegrees", "declinationMinutes", "declinationSeconds"},
              {"6", "0", "0", "+", "90", "0", "0"});
    setOffset(f, &caelidor::PositionPanel::Offsets::azimuth, 7); // not used in this mode
    QTest::mouseClick(control<QPushButton>(f, "gotoButton"), Qt::LeftButton);
    // 6 hours are 90°, a quarter turn: 16383.75 counts, cut to 3FFF, the same as 90° of
    // declination. The letter is R here, B in horizontal mode.
    QCOMPARE(commands(*h), QByteArray("R3FFF,3FFF"));
    setOffset(f, &caelidor::PositionPanel::Offsets::rightAscension, 0x10);
    setOffset(f, &caelidor::PositionPanel::Offsets::declination, 0x4000);
    QTest::mouseClick(control<QPushButton>(f, "gotoButton"), Qt::LeftButton);
    // 3FFF less 0x10 is 3FEF, and 3FFF less 0x4000 is -1, which wraps to FFFF.
    QCOMPARE(commands(*h), QByteArray("R3FEF,FFFF"));
    QVERIFY(h->errors.messages.isEmpty());
}

void MotionTest::enterInAnEntryFieldSendsGoto() {
    MainWindow& f = *h->form;
    setFields(f,
              {"azimuthDegrees", "azimuthMinutes", "azimuthSeconds", "altitudeDegrees",
               "altitudeMinutes", "altitudeSeconds"},
              {"180", "0", "0", "45", "0", "0"});
    QTest::mouseClick(field(f, "altitudeSign"), Qt::LeftButton);
    QVERIFY(f.position()->editing());
    // Selecting first makes the typed sign replace the old one instead of being added to it.
    field(f, "altitudeSign")->selectAll();
    QTest::keyClicks(field(f, "altitudeSign"), "+");
    // Enter goes to the window, so the key hook sees it before the field does. One key press must
    // send the GOTO, end editing, move the focus to the GOTO button and start the poll again.
    QTest::keyClick(f.windowHandle(), Qt::Key_Return);
    QCOMPARE(commands(*h), QByteArray("B7FFF,1FFF"));
    QCOMPARE(field(f, "altitudeSign")->text(), QStringLiteral("+")); // Enter went nowhere
    QCOMPARE(QApplication::focusWidget(), control<QPushButton>(f, "gotoButton"));
    QVERIFY(!f.position()->editing());
    QVERIFY(f.mount()->pollTimer()->isActive());
    QCOMPARE(h->pty.takeAtLeast(1), QByteArray("Z")); // the poll runs again
    // Enter on a button is not a GOTO of ours (the button's own click is).
    QTest::keyClick(control<QPushButton>(f, "rateButton"), Qt::Key_Return);
    QCOMPARE(commands(*h), QByteArray());
}

void MotionTest::offsetCommandsActOnTheCurrentPair() {
    MainWindow& f = *h->form;
    // 1°00'00" is 182 counts, 0°01'00" is 3.
    setFields(f,
              {"azimuthDegrees", "azimuthMinutes", "azimuthSeconds", "altitudeSign",
               "altitudeDegrees", "altitudeMinutes", "altitudeSeconds"},
              {"1", "0", "0", "+", "0", "1", "0"});
    setOffset(f, &caelidor::PositionPanel::Offsets::rightAscension, 11);
    setOffset(f, &caelidor::PositionPanel::Offsets::declination, 12);
    // Adjusting adds the fields to the offsets, so twice gives 2 * 182 = 364 and 2 * 3 = 6.
    action(f, "adjustOffsetsAction")->trigger();
    action(f, "adjustOffsetsAction")->trigger();
    QCOMPARE(f.position()->offsets().azimuth, 364);
    QCOMPARE(f.position()->offsets().altitude, 6);
    // Storing replaces the offsets, so a second time changes nothing: 182 and 3 remain.
    action(f, "storeOffsetsAction")->trigger();
    action(f, "storeOffsetsAction")->trigger();
    QCOMPARE(f.position()->offsets().azimuth, 182);
    QCOMPARE(f.position()->offsets().altitude, 3);
    field(f, "altitudeSign")->setText("-"); // -0°01'00" typed is 359°58'59": 65531 counts
    action(f, "adjustOffsetsAction")->trigger();
    // The altitude offset was 3 from the store above, so the sum is 65534, still within 16 bits.
    // The cast gives both sides of the comparison the same type.
    QCOMPARE(f.position()->offsets().altitude, std::uint16_t(3 + 65531));
    action(f, "resetOffsetsAction")->trigger();
    QCOMPARE(f.position()->offsets().azimuth, 0);
    QCOMPARE(f.position()->offsets().altitude, 0);
    QCOMPARE(f.position()->offsets().rightAscension, 11); // the other pair is left alone
    QCOMPARE(f.position()->offsets().declination, 12);

    QTest::mouseClick(control<QToolButton>(f, "equatorialButton"), Qt::LeftButton);
    setFields(f,
              {"rightAscensionHours", "rightAscensionMinutes", "rightAscensionSeconds",
               "declinationSign", "declinationDegrees", "declinationMinutes", "declinationSeconds"},
              {"6", "0", "0", "+", "45", "0", "0"});
    // A non-zero azimuth offset set here shows at the end that storing and resetting in equatorial
    // mode leave the horizontal pair alone.
    setOffset(f, &caelidor::PositionPanel::Offsets::azimuth, 5);
    action(f, "storeOffsetsAction")->trigger();
    // 6 hours are a quarter turn, 16383 counts; 45° is an eighth, 8191.
    QCOMPARE(f.position()->offsets().rightAscension, 16383);
    QCOMPARE(f.position()->offsets().declination, 8191);
    action(f, "resetOffsetsAction")->trigger();
    QCOMPARE(f.position()->offsets().rightAscension, 0);
    QCOMPARE(f.position()->offsets().azimuth, 5);
    // Offset commands write nothing to the telescope.
    QCOMPARE(commands(*h), QByteArray());
}

void MotionTest::trackingModes() {
    MainWindow& f = *h->form;
    // In this order: choosing the mode that is already checked sends it again.
    const struct {
        const char* step;
        QAction* item;
        unsigned char mode;
    } steps[] = {{"AQ South", action(f, "trackSouth"), 3},
                 {"None", action(f, "trackNone"), 0},
                 {"None again", action(f, "trackNone"), 0},
                 {"AQ North", action(f, "trackNorth"), 2},
                 {"Azm/Alt", action(f, "trackAltAz"), 1}};
    // The step's name goes into the failure text, since a plain comparison inside a loop would not
    // tell which mode failed. Both the check mark and the frame are tested: each choice sends
    // exactly two bytes, 0x54 and the mode.
    for (const auto& s : steps) {
        s.item->trigger();
        const QByteArray sent = commands(*h);
        QVERIFY2(s.item->isChecked(), s.step);
        QVERIFY2(sent == bytes({0x54, s.mode}),
                 qPrintable(QStringLiteral("%1: sent %2")
                                .arg(QLatin1String(s.step), QString::fromLatin1(sent.toHex(' ')))));
    }
    // The stop button sends the checked mode.
    action(f, "trackNorth")->trigger();
    // Drops the frame that choosing the mode has just sent, so that the next look holds the stop
    // button's bytes alone.
    commands(*h);
    QTest::mouseClick(control<QToolButton>(f, "stopButton"), Qt::LeftButton);
    QCOMPARE(commands(*h).toHex(), bytes({0x54, 0x02}).toHex());
}

// The rates exist twice, as rateN in the menu and popupRateN in the button's popup. Both sets must
// show the same text, shortcut and check mark, whichever one the choice was made in.
void MotionTest::ratesInBothMenusAndOnFunctionKeys() {
    MainWindow& f = *h->form;
    QCOMPARE(control<QMenu>(f, "rateMenu")->actions().size(), 9);
    for (int i = 0; i < 9; ++i) {
        const QByteArray n = QByteArray::number(i + 1);
        QAction* menuRate = action(f, "rate" + n);
        QAction* popupRate = action(f, "popupRate" + n);
        QCOMPARE(menuRate->text(), popupRate->text());
        QCOMPARE(menuRate->shortcut(), QKeySequence(Qt::Key(Qt::Key_F1 + i)));
        QCOMPARE(popupRate->shortcut(), QKeySequence(Qt::Key(Qt::Key_F1 + i)));
    }
    // 1°30' is 5400 seconds of arc, and divided by 15 that gives the 360x in the label.
    QCOMPARE(action(f, "rate7")->text(), QStringLiteral("7 : 1°30' arc/sec (360x)"));
    action(f, "popupRate3")->trigger();
    QVERIFY(action(f, "rate3")->isChecked() && action(f, "popupRate3")->isChecked());
    QCOMPARE(f.motion()->rate(), 480);
    action(f, "rate8")->trigger();
    QVERIFY(action(f, "popupRate8")->isChecked() && !action(f, "popupRate3")->isChecked());
    QCOMPARE(control<QPushButton>(f, "rateButton")->text(),
             QStringLiteral("8 : 3° arc/sec (720x)"));

    // F9 from inside an entry field: selects, sends nothing; the next slew carries it.
    QTest::mouseClick(field(f, "altitudeDegrees"), Qt::LeftButton);
    QTest::keyClick(f.windowHandle(), Qt::Key_F9);
    QVERIFY(action(f, "rate9")->isChecked() && action(f, "popupRate9")->isChecked());
    QCOMPARE(control<QPushButton>(f, "rateButton")->text(),
             QStringLiteral("9 : 4°30' arc/sec (1080x)"));
    // 4°30' is 16200 seconds of arc, and the rate counts quarters of a second: 4 * 16200 = 64800.
    // That is close to the top of the two bytes the slew frame has for it, 65535.
    QCOMPARE(f.motion()->rate(), 64800);
    QCOMPARE(field(f, "altitudeDegrees")->text(), QStringLiteral("000"));
    QTest::keyClick(f.windowHandle(), Qt::Key_Escape);
    QCOMPARE(commands(*h), QByteArray());
    press(f, Qt::Key_Up);
    // 253 * 256 + 32 = 64800, the rate F9 chose. The rate is read when a slew starts, so F1 below
    // has no effect on the one under way.
    QCOMPARE(commands(*h).toHex(' '), slew(17, 6, 253, 32).toHex(' '));
    QTest::keyClick(f.windowHandle(), Qt::Key_F1); // a rate change during a slew sends nothing
    QCOMPARE(commands(*h), QByteArray());
    release(f, Qt::Key_Up);
    QCOMPARE(commands(*h), StopAltAz);
}

void MotionTest::rateButtonOpensThePopupBelowIt() {
    MainWindow& f = *h->form;
    QTest::mouseClick(control<QPushButton>(f, "rateButton"), Qt::LeftButton);
    // The popup may appear only after some events have run, so its visibility is waited for before
    // its position is read.
    QTRY_VERIFY(control<QMenu>(f, "ratePopup")->isVisible());
    // The button's design place (1, 1) taken as a client point, then one pixel further.
    QCOMPARE(control<QMenu>(f, "ratePopup")->pos(),
             control<QWidget>(f, "clientArea")->mapToGlobal(QPoint(1 + 1, 1 + 41 + 1)));
    // An open popup grabs mouse and keyboard, so it must not outlive the check.
    control<QMenu>(f, "ratePopup")->close();
}

// Inverting an axis swaps directions 6 and 7 on that axis only. Some rows also invert the other
// axis, which must make no difference. Shift does not stop an arrow key from slewing.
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
    MainWindow& f = *h->form;
    // Triggering toggles the check mark. The comparisons below also show that a new window starts
    // with neither axis inverted.
    if (invX) action(f, "invertXAction")->trigger();
    if (invY) action(f, "invertYAction")->trigger();
    QCOMPARE(action(f, "invertXAction")->isChecked(), invX);
    QCOMPARE(action(f, "invertYAction")->isChecked(), invY);
    // The table keeps key and modifiers in one number, as Qt combines them; the key event needs
    // them apart.
    const auto mods = Qt::KeyboardModifiers(keyCode & Qt::KeyboardModifierMask);
    const int k = keyCode & ~Qt::KeyboardModifierMask;
    key(f.windowHandle(), QEvent::KeyPress, k, false, mods);
    QCOMPARE(commands(*h).toHex(' '), frame.toHex(' '));
    key(f.windowHandle(), QEvent::KeyRelease, k, false, mods);
    QCOMPARE(commands(*h), StopAltAz);
    QVERIFY(h->errors.messages.isEmpty());
}

void MotionTest::heldKeysAutoRepeatAndEscape() {
    MainWindow& f = *h->form;
    // Held with auto-repeat as X11 reports it: release+press pairs, then the real release.
    press(f, Qt::Key_Right);
    // The repeated releases must not count as letting go: five pairs add neither a stop nor a
    // second slew to the first press.
    for (int i = 0; i < 5; ++i) {
        release(f, Qt::Key_Right, true);
        press(f, Qt::Key_Right, true);
    }
    QCOMPARE(commands(*h).toHex(' '), slew(16, 6).toHex(' '));
    // With the server's detectable auto-repeat: repeated presses alone.
    press(f, Qt::Key_Right);
    QCOMPARE(commands(*h), QByteArray());
    // Left while Right is held: its own slew; its release stops although Right is down.
    press(f, Qt::Key_Left);
    QCOMPARE(commands(*h).toHex(' '), slew(16, 7).toHex(' '));
    release(f, Qt::Key_Left);
    QCOMPARE(commands(*h), StopAltAz);
    // Right's own flag is still set although Left's release stopped the telescope, so its
    // auto-repeat does not start a new slew. Its real release still sends a stop.
    press(f, Qt::Key_Right, true);
    QCOMPARE(commands(*h), QByteArray());
    release(f, Qt::Key_Right);
    QCOMPARE(commands(*h), StopAltAz);

    // Up and Left together: one frame per axis, a stop at each release.
    press(f, Qt::Key_Up);
    press(f, Qt::Key_Left);
    release(f, Qt::Key_Up);
    release(f, Qt::Key_Left);
    QCOMPARE(commands(*h).toHex(' '),
             (slew(17, 6) + slew(16, 7) + StopAltAz + StopAltAz).toHex(' '));

    // Escape and End: one stop at the press, nothing while held or at the release.
    for (int k : {int(Qt::Key_Escape), int(Qt::Key_End)}) {
        press(f, k);
        press(f, k, true);
        press(f, k, true);
        release(f, k);
        const QByteArray sent = commands(*h);
        QVERIFY2(sent == StopAltAz,
                 qPrintable(QKeySequence(k).toString() + ": sent " + sent.toHex(' ')));
    }
    // A flag left set would make the next press of that key look like a repeat and send nothing.
    QVERIFY(f.motion()->keysHeld().none());
}

void MotionTest::keysGoToAFocusedFieldAndAltIsLeftAlone() {
    MainWindow& f = *h->form;
    QTest::mouseClick(field(f, "azimuthMinutes"), Qt::LeftButton);
    field(f, "azimuthMinutes")->setCursorPosition(2);
    // The field shows two digits, so the caret goes from 2 to 1 with Left and back to 2 with End.
    // Neither key slews or stops while a field has the focus.
    QTest::keyClick(f.windowHandle(), Qt::Key_Left);
    QCOMPARE(field(f, "azimuthMinutes")->cursorPosition(), 1); // the caret moved
    QTest::keyClick(f.windowHandle(), Qt::Key_End);
    QCOMPARE(field(f, "azimuthMinutes")->cursorPosition(), 2);
    QTest::keyClick(f.windowHandle(), Qt::Key_Escape);
    QCOMPARE(QApplication::focusWidget(), control<QPushButton>(f, "gotoButton"));
    // Escape from a field only ends editing; the stop it sends elsewhere is not sent here.
    QCOMPARE(commands(*h), QByteArray());
    key(f.windowHandle(), QEvent::KeyPress, Qt::Key_Up, false, Qt::AltModifier);
    key(f.windowHandle(), QEvent::KeyRelease, Qt::Key_Up, false, Qt::AltModifier);
    QCOMPARE(commands(*h), QByteArray());
}

// The journal is a text widget but not an entry field, so arrows pressed there drive the
// telescope. The caret stands inside "two", where Left would move it to 4 if the key reached the
// text.
void MotionTest::journalFocusStillSlews() {
    MainWindow& f = *h->form;
    journalText(&f)->setPlainText("one\ntwo");
    journalText(&f)->setFocus();
    QTextCursor c = journalText(&f)->textCursor();
    c.setPosition(5);
    journalText(&f)->setTextCursor(c);
    QTest::keyClick(f.windowHandle(), Qt::Key_Down);
    QTest::keyClick(f.windowHandle(), Qt::Key_Left);
    QCOMPARE(journalText(&f)->textCursor().position(), 5);
    QCOMPARE(commands(*h).toHex(' '),
             (slew(17, 7) + StopAltAz + slew(16, 7) + StopAltAz).toHex(' '));
}

// The azimuth dial looks only at x and the altitude dial only at y, and any of the three buttons
// will do. Position 73 is the middle and belongs to neither half, so a press there sends no slew.
void MotionTest::dialsSlewWhileHeld_data() {
    QTest::addColumn<QString>("dial");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<int>("button");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("azimuth dial, left half")
        << "axis1Dial" << QPoint(10, 100) << int(Qt::LeftButton) << slew(16, 7);
    QTest::newRow("azimuth dial, right half, right button")
        << "axis1Dial" << QPoint(100, 10) << int(Qt::RightButton) << slew(16, 6);
    QTest::newRow("azimuth dial, middle column")
        << "axis1Dial" << QPoint(73, 50) << int(Qt::LeftButton) << QByteArray();
    QTest::newRow("altitude dial, top half, middle button")
        << "axis2Dial" << QPoint(140, 5) << int(Qt::MiddleButton) << slew(17, 6);
    QTest::newRow("altitude dial, bottom half")
        << "axis2Dial" << QPoint(5, 140) << int(Qt::LeftButton) << slew(17, 7);
    QTest::newRow("altitude dial, middle row")
        << "axis2Dial" << QPoint(30, 73) << int(Qt::LeftButton) << QByteArray();
}

void MotionTest::dialsSlewWhileHeld() {
    QFETCH(QString, dial);
    QFETCH(QPoint, at);
    QFETCH(int, button);
    QFETCH(QByteArray, frame);
    auto* image = h->form->findChild<TImage*>(dial);
    QVERIFY(image);
    QTest::mousePress(image, Qt::MouseButton(button), {}, at);
    QCOMPARE(commands(*h).toHex(' '), frame.toHex(' '));
    QTest::mouseRelease(image, Qt::MouseButton(button), {}, at);
    // The release sends a stop in every row, even after a press in the middle that started
    // nothing.
    QCOMPARE(commands(*h), StopAltAz);
}

void MotionTest::buttonReleasedOutsideTheDialsStops_data() {
    QTest::addColumn<int>("button");
    QTest::newRow("right") << int(Qt::RightButton);
    QTest::newRow("middle") << int(Qt::MiddleButton);
    QTest::newRow("left") << int(Qt::LeftButton);
}

void MotionTest::buttonReleasedOutsideTheDialsStops() {
    QFETCH(int, button);
    const auto b = Qt::MouseButton(button);
    MainWindow& f = *h->form;
    QWindow* w = f.windowHandle();
    // Both points are given in window coordinates, because the events go to the window and Qt
    // itself picks the widget. At x = 120 the press lies in the right half of the dial.
    const QPoint onDial = control<caelidor::TImage>(f, "axis1Dial")->mapTo(&f, QPoint(120, 70));
    const QPoint onJournal = journalText(&f)->mapTo(&f, QPoint(20, 20));
    QTest::mousePress(w, b, {}, onDial);
    QCOMPARE(commands(*h).toHex(' '), slew(16, 6).toHex(' '));
    QTest::mouseMove(w, onJournal);
    // Qt keeps sending mouse events to the widget that was pressed until the button is up, so the
    // release over the journal has to end the slew begun on the dial.
    QTest::mouseRelease(w, b, {}, onJournal);
    QCOMPARE(commands(*h), StopAltAz);
}

void MotionTest::arrowReleasedInsideAFieldStops() {
    MainWindow& f = *h->form;
    press(f, Qt::Key_Down);
    QCOMPARE(commands(*h).toHex(' '), slew(17, 7).toHex(' '));
    // The focus moves while the key is down. The release must still stop the telescope, or it
    // would run on with no key held.
    field(f, "altitudeDegrees")->setFocus(Qt::MouseFocusReason);
    release(f, Qt::Key_Down);
    QCOMPARE(commands(*h), StopAltAz);
    QVERIFY(!f.motion()->keysHeld()[VK_DOWN]);
    // In the field the keys are the field's again.
    QTest::keyClick(f.windowHandle(), Qt::Key_Down);
    QCOMPARE(commands(*h), QByteArray());
}

void MotionTest::deactivationWhileHeldStops() {
    MainWindow& f = *h->form;
    press(f, Qt::Key_Left);
    press(f, Qt::Key_Up);
    // Two slew frames of eight bytes each, one per axis.
    QCOMPARE(commands(*h).size(), 16);
    QWidget other;
    other.show();
    other.activateWindow();
    QTRY_VERIFY(other.isActiveWindow());
    QCOMPARE(commands(*h), StopAltAz); // one stop for everything moving
    // The keys are never released here, as a window that is no longer active may not get the
    // release. Clearing the flags lets the same key slew again once the window is back.
    QVERIFY(f.motion()->keysHeld().none());
    // Deactivation with nothing held sends nothing.
    f.activateWindow();
    QTRY_VERIFY(f.isActiveWindow());
    other.activateWindow();
    QTRY_VERIFY(other.isActiveWindow());
    QCOMPARE(commands(*h), QByteArray());
    f.activateWindow();
    QTRY_VERIFY(f.isActiveWindow());
    press(f, Qt::Key_Left); // a fresh press slews again
    QCOMPARE(commands(*h).toHex(' '), slew(16, 7).toHex(' '));
    release(f, Qt::Key_Left);
}

// A press refused by a closed port leaves its flag clear, so the next press tries again
// and the release sends nothing more.
void MotionTest::failedPressLeavesTheFlagClear() {
    MainWindow& f = *h->form;
    // The port was opened in init(), so this click closes it.
    QTest::mouseClick(control<QToolButton>(f, "connectButton"), Qt::LeftButton);
    QVERIFY(!f.mount()->connected());
    press(f, Qt::Key_Right);
    QVERIFY(!f.motion()->keysHeld()[VK_RIGHT]);
    release(f, Qt::Key_Right);
    // The list holds exactly one message, which is the press; the release must not add a second
    // one.
    QCOMPARE(h->errors.messages,
             QStringList{QStringLiteral("Operation failed: %1.").arg(kClosedPortCode)});
}

void MotionTest::commandsOnAClosedPortFail() {
    MainWindow& f = *h->form;
    QTest::mouseClick(control<QToolButton>(f, "connectButton"), Qt::LeftButton);
    QVERIFY(!f.mount()->connected());
    // Taken beforehand, to show at the end that a GOTO that fails does not touch the offsets.
    const std::uint16_t offset = f.position()->offsets().azimuth;
    QTest::mouseClick(control<QPushButton>(f, "gotoButton"), Qt::LeftButton);
    action(f, "trackSouth")->trigger();
    QTest::mouseClick(control<QToolButton>(f, "stopButton"), Qt::LeftButton);
    QTest::mousePress(control<caelidor::TImage>(f, "axis1Dial"), Qt::LeftButton, {},
                      QPoint(10, 10));
    // One message each for the GOTO, the tracking mode, the stop button and the press on the dial.
    // The count is taken before the dial is released, so that whatever the release does cannot
    // change it.
    QCOMPARE(h->errors.messages.size(), 4);
    for (const QString& m : h->errors.messages)
        QCOMPARE(m, QStringLiteral("Operation failed: %1.").arg(kClosedPortCode));
    QVERIFY(action(f, "trackSouth")->isChecked()); // the menu shows the mode that could not be sent
    QCOMPARE(f.position()->offsets().azimuth, offset);
    // Closed, the window holds no end of the line: anything it wrote would be there now.
    QCOMPARE(h->pty.take(), QByteArray());
    QTest::mouseRelease(control<caelidor::TImage>(f, "axis1Dial"), Qt::LeftButton, {},
                        QPoint(10, 10));
}

void MotionTest::keysForOtherWindowsAreLeftAlone() {
    MainWindow& f = *h->form;
    QFileDialog dialog(&f);
    // Qt's own dialog is needed here: a native one would have no Qt window of its own to send the
    // keys to.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.show();
    QTRY_VERIFY(dialog.windowHandle());
    key(dialog.windowHandle(), QEvent::KeyPress, Qt::Key_Up);
    key(dialog.windowHandle(), QEvent::KeyRelease, Qt::Key_Up);
    // Over the main window this key would send a stop. The dialog belongs to the same application
    // and is a child of the main window, and still its keys must put nothing on the line.
    key(dialog.windowHandle(), QEvent::KeyPress, Qt::Key_Escape);
    QCOMPARE(commands(*h), QByteArray());
}

QTEST_MAIN(MotionTest)
#include "test_motion.moc"
