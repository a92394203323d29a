// No slew is ever left running: every way a hold can end without its release reaching
// the window is followed on the line by exactly one stop after the slew frame.
#include "tests/support/FormHarness.h"

#include "platform/ImageView.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QWindow>
#include <functional>

using namespace caelidor;

namespace {

const QByteArray SlewUp("\x50\x03\x11\x06\x0F\x00\x00\x00", 8);
const QByteArray SlewLeft("\x50\x03\x10\x07\x0F\x00\x00\x00", 8);
const QByteArray Stop("\x54\x01", 2);

// Runs the event loop until the wanted frames are on the line, then lets every event
// already queued run and takes what they wrote too: anything beyond the wanted frames
// shows up in the comparison.
QByteArray framesAfter(HandControlPty& pty, const QByteArray& wanted) {
    QByteArray all;
    // A time-out is no failure here: the caller's comparison shows what is missing.
    static_cast<void>(QTest::qWaitFor(
        [&] {
            all += pty.take();
            return withoutRequests(all).size() >= wanted.size();
        },
        3000));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return withoutRequests(all + pty.take());
}

void closeOpenMenus() {
    while (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
}

struct Sequence {
    const char* name;
    std::function<void(FormHarness&)> holdAndLose;
    bool portStaysOpen;
};

const Sequence sequences[] = {
    {"arrow held, menu of the bar opened, arrow released in it",
     [](FormHarness& h) {
         MainWindow& f = *h.form;
         key(f.windowHandle(), QEvent::KeyPress, Qt::Key_Up);
         control<QMenu>(f, "optionsMenu")->popup(f.mapToGlobal(QPoint(40, 0)));
         QTRY_VERIFY(control<QMenu>(f, "optionsMenu")->isVisible());
         key(control<QMenu>(f, "optionsMenu")->windowHandle(), QEvent::KeyRelease, Qt::Key_Up);
         closeOpenMenus();
     },
     true},
    {"arrow held, rate popup opened with Space on the rate button",
     [](FormHarness& h) {
         MainWindow& f = *h.form;
         key(f.windowHandle(), QEvent::KeyPress, Qt::Key_Up);
         control<QPushButton>(f, "rateButton")->setFocus();
         QTest::keyClick(control<QPushButton>(f, "rateButton"), Qt::Key_Space);
         QTRY_VERIFY(control<QMenu>(f, "ratePopup")->isVisible());
         key(control<QMenu>(f, "ratePopup")->windowHandle(), QEvent::KeyRelease, Qt::Key_Up);
         closeOpenMenus();
     },
     true},
    {"dial held, rate popup opened with Space",
     [](FormHarness& h) {
         MainWindow& f = *h.form;
         QTest::mousePress(control<caelidor::ImageView>(f, "axis2Dial"), Qt::LeftButton, {},
                           QPoint(70, 10));
         control<QPushButton>(f, "rateButton")->setFocus();
         QTest::keyClick(control<QPushButton>(f, "rateButton"), Qt::Key_Space);
         QTRY_VERIFY(control<QMenu>(f, "ratePopup")->isVisible());
         closeOpenMenus();
     },
     true},
    {"dial held, window minimised",
     [](FormHarness& h) {
         MainWindow& f = *h.form;
         QTest::mousePress(control<caelidor::ImageView>(f, "axis2Dial"), Qt::LeftButton, {},
                           QPoint(70, 10));
         f.showMinimized();
         QTRY_VERIFY(f.isMinimized());
     },
     true},
    {"dial held, window hidden",
     [](FormHarness& h) {
         MainWindow& f = *h.form;
         QTest::mousePress(control<caelidor::ImageView>(f, "axis2Dial"), Qt::LeftButton, {},
                           QPoint(70, 10));
         f.hide();
     },
     true},
    {"arrow held, Alt pressed, arrow released",
     [](FormHarness& h) {
         MainWindow& f = *h.form;
         key(f.windowHandle(), QEvent::KeyPress, Qt::Key_Up);
         key(f.windowHandle(), QEvent::KeyPress, Qt::Key_Alt, false, Qt::AltModifier);
         key(f.windowHandle(), QEvent::KeyRelease, Qt::Key_Up, false, Qt::AltModifier);
         key(f.windowHandle(), QEvent::KeyRelease, Qt::Key_Alt);
     },
     true},
    {"arrow held, connect button pressed",
     [](FormHarness& h) {
         MainWindow& f = *h.form;
         key(f.windowHandle(), QEvent::KeyPress, Qt::Key_Up);
         QTest::mouseClick(control<QToolButton>(f, "connectButton"), Qt::LeftButton);
         key(f.windowHandle(), QEvent::KeyRelease, Qt::Key_Up);
     },
     false},
    {"dial held, \"Activer\" chosen",
     [](FormHarness& h) {
         MainWindow& f = *h.form;
         QTest::mousePress(control<caelidor::ImageView>(f, "axis2Dial"), Qt::LeftButton, {},
                           QPoint(70, 10));
         action(f, "connectAction")->trigger();
     },
     false},
    {"arrow held, another port chosen",
     [](FormHarness& h) {
         MainWindow& f = *h.form;
         key(f.windowHandle(), QEvent::KeyPress, Qt::Key_Up);
         h.portItem()->trigger(); // the checked item again: it disconnects too
         key(f.windowHandle(), QEvent::KeyRelease, Qt::Key_Up);
     },
     false},
    {"arrow held, window closed",
     [](FormHarness& h) {
         MainWindow& f = *h.form;
         key(f.windowHandle(), QEvent::KeyPress, Qt::Key_Up);
         f.close();
     },
     false},
};

} // namespace

class RunawayTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup() { h.reset(); }
    void everyLostHoldEndsWithOneStop_data();
    void everyLostHoldEndsWithOneStop();
    void nothingMovingSendsNothing();
    void hangUpWithAnArrowHeldOwesAStop();

private:
    std::unique_ptr<FormHarness> h;
};

void RunawayTest::init() {
    h.reset(); // the old harness gives the error sink back before the new one takes it
    h = std::make_unique<FormHarness>();
    QVERIFY(h->active);
    QVERIFY(h->connectPort());
    h->pty.take();
}

void RunawayTest::everyLostHoldEndsWithOneStop_data() {
    QTest::addColumn<int>("row");
    for (int i = 0; i < int(std::size(sequences)); ++i)
        QTest::newRow(sequences[i].name) << i;
}

void RunawayTest::everyLostHoldEndsWithOneStop() {
    QFETCH(int, row);
    const Sequence& s = sequences[row];
    MainWindow& f = *h->form;
    s.holdAndLose(*h);
    // Every row holds the upper half of the altitude dial or the Up arrow.
    QCOMPARE(framesAfter(h->pty, SlewUp + Stop).toHex(' '), (SlewUp + Stop).toHex(' '));
    QVERIFY(f.motion()->keysHeld().none());
    QVERIFY(!f.mount()->slewMayRun());
    QCOMPARE(h->errors.messages, QStringList());
    QCOMPARE(f.mount()->connected(), s.portStaysOpen);
    if (!s.portStaysOpen) return;

    // Nothing is left marked as held: the next tap slews once and stops once.
    f.showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    h->pty.take();
    key(f.windowHandle(), QEvent::KeyPress, Qt::Key_Left);
    key(f.windowHandle(), QEvent::KeyRelease, Qt::Key_Left);
    QCOMPARE(framesAfter(h->pty, SlewLeft + Stop).toHex(' '), (SlewLeft + Stop).toHex(' '));
}

// With nothing moving, losing the window, opening menus and disconnecting write nothing,
// and an ordinary press and release are exactly one slew and one stop.
void RunawayTest::nothingMovingSendsNothing() {
    MainWindow& f = *h->form;
    key(f.windowHandle(), QEvent::KeyPress, Qt::Key_Left);
    key(f.windowHandle(), QEvent::KeyRelease, Qt::Key_Left);
    QCOMPARE(framesAfter(h->pty, SlewLeft + Stop).toHex(' '), (SlewLeft + Stop).toHex(' '));

    control<QMenu>(f, "optionsMenu")->popup(f.mapToGlobal(QPoint(40, 0)));
    QTRY_VERIFY(control<QMenu>(f, "optionsMenu")->isVisible());
    closeOpenMenus();
    QWidget other;
    other.show();
    other.activateWindow();
    QTRY_VERIFY(other.isActiveWindow());
    f.showMinimized();
    QTRY_VERIFY(f.isMinimized());
    f.showNormal();
    f.activateWindow();
    QTRY_VERIFY(f.isActiveWindow());
    // The fence: a stop of our own, which must be the only frame on the line.
    QTest::mouseClick(control<QToolButton>(f, "stopButton"), Qt::LeftButton);
    QCOMPARE(framesAfter(h->pty, Stop).toHex(' '), Stop.toHex(' '));

    QTest::mouseClick(control<QToolButton>(f, "connectButton"), Qt::LeftButton);
    QVERIFY(!f.mount()->connected());
    QCOMPARE(withoutRequests(h->pty.take()), QByteArray());
    // Disconnected: a loss of focus never brings a box.
    other.activateWindow();
    QTRY_VERIFY(other.isActiveWindow());
    QCOMPARE(h->errors.messages, QStringList());
}

// A hang-up leaves nothing marked as held and no box on a later loss of focus; the mount
// may still be moving, so the next connection stops it first.
void RunawayTest::hangUpWithAnArrowHeldOwesAStop() {
    MainWindow& f = *h->form;
    key(f.windowHandle(), QEvent::KeyPress, Qt::Key_Up);
    QCOMPARE(framesAfter(h->pty, SlewUp).toHex(' '), SlewUp.toHex(' '));
    h->pty.hangUp();
    QTRY_VERIFY(!f.mount()->connected());
    QCOMPARE(h->errors.messages.size(), 1); // the lost line itself
    QVERIFY(f.motion()->keysHeld().none());

    key(f.windowHandle(), QEvent::KeyRelease, Qt::Key_Up);
    QWidget other;
    other.show();
    other.activateWindow();
    QTRY_VERIFY(other.isActiveWindow());
    QCOMPARE(h->errors.messages.size(), 1);

    HandControlPty again;
    setComDevices({{h->com, again.slavePath()}});
    f.activateWindow();
    QTRY_VERIFY(f.isActiveWindow());
    QTest::mouseClick(control<QToolButton>(f, "connectButton"), Qt::LeftButton);
    QVERIFY(f.mount()->connected());
    QCOMPARE(framesAfter(again, Stop).toHex(' '), Stop.toHex(' '));
    // Owed once only.
    QTest::mouseClick(control<QToolButton>(f, "connectButton"), Qt::LeftButton);
    QTest::mouseClick(control<QToolButton>(f, "connectButton"), Qt::LeftButton);
    QCOMPARE(withoutRequests(again.take()), QByteArray());
}

QTEST_MAIN(RunawayTest)
#include "test_runaway.moc"
