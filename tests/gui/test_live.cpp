// The poll, the reply on screen, the link lamp and editing mode, through a pseudo-terminal.
#include "tests/support/FormHarness.h"

#include "platform/ImageView.h"
#include "platform/Lamp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

using namespace caelidor;

namespace {

const QColor Maroon(128, 0, 0), Red(255, 0, 0), Lime(0, 255, 0);

} // namespace

class LiveTest : public QObject {
    Q_OBJECT
private slots:
    void lampWithThePortClosed();
    void lampPaintsOnlyColoursThatLast();
    void pollAndReplyInHorizontalMode();
    void equatorialModeAsksWithE();
    void editingPausesThePollAndEscapeResumes();
    void replyWhileEditingStillRewritesTheFields();
    void keyboardOrderAndPanelClick();
    void modeSwitchShowsTheOtherPanelOnly();
    void hangUpIsReportedOnceWithoutSpinning();
};

void LiveTest::lampWithThePortClosed() {
    FormHarness h;
    QCOMPARE(control<caelidor::Lamp>(*h.form, "linkLamp")->brushColor(), Maroon);
    QTRY_COMPARE_WITH_TIMEOUT(control<caelidor::Lamp>(*h.form, "linkLamp")->brushColor(), Red,
                              2000);
    QVERIFY(h.errors.messages.isEmpty()); // nothing written, nothing failed
}

// The poll turns the lamp red and a prompt reply green again before a frame has passed:
// that costs no painting. A red that lasts is painted, and the lamp shows it.
void LiveTest::lampPaintsOnlyColoursThatLast() {
    Lamp lamp;
    lamp.resize(11, 11);
    PaintCounter paints(&lamp);
    lamp.show();
    QVERIFY(QTest::qWaitForWindowExposed(&lamp));
    QTRY_VERIFY(paints.count > 0);
    paints.count = 0;

    lamp.setBrushColor(Red);
    lamp.setBrushColor(Maroon);
    // Time is the fact here: a paint for the red would be due one frame later, so five
    // frames without one show there is none.
    QTest::qWait(5 * Lamp::FrameMs);
    QCOMPARE(paints.count, 0);

    lamp.setBrushColor(Red);
    lamp.setBrushColor(Lime);
    QTRY_COMPARE(paints.count, 1);
    QCOMPARE(lamp.grab().toImage().pixelColor(5, 5), Lime); // grabbing paints too
    paints.count = 0;
    lamp.setBrushColor(Red);
    QTRY_COMPARE(paints.count, 1);
    QCOMPARE(lamp.grab().toImage().pixelColor(5, 5), Red);
}

void LiveTest::pollAndReplyInHorizontalMode() {
    FormHarness h;
    MainWindow& f = *h.form;
    QCOMPARE(texts(f, {"azimuthDegrees", "azimuthMinutes", "azimuthSeconds"}),
             (QStringList{"000", "00", "00"}));
    QCOMPARE(texts(f, {"altitudeSign", "altitudeDegrees", "altitudeMinutes", "altitudeSeconds"}),
             (QStringList{"+", "000", "00", "00"}));
    const QImage dial1Before = control<caelidor::ImageView>(f, "axis1Dial")->image();
    const QImage dial2Before = control<caelidor::ImageView>(f, "axis2Dial")->image();
    QVERIFY(!dial1Before.isNull());

    QVERIFY(h.connectPort());
    h.pty.take();
    // The poll's period is what is measured: at 500 ms, 1.3 s holds two or three requests
    // depending on where in the period the port opened; each is a bare "Z".
    QElapsedTimer t;
    t.start();
    QByteArray requests;
    while (t.elapsed() < 1300)
        requests += h.pty.takeAtLeast(1, 1300 - int(t.elapsed()));
    QVERIFY2(requests == "ZZ" || requests == "ZZZ", requests.constData());
    QCOMPARE(control<caelidor::Lamp>(f, "linkLamp")->brushColor(), Red);

    h.pty.write("1234,");
    QTRY_COMPARE(control<caelidor::Lamp>(f, "linkLamp")->brushColor(),
                 Lime); // bytes arrived, nothing decoded yet
    QCOMPARE(field(f, "azimuthDegrees")->text(), QStringLiteral("000"));
    h.pty.write("5678#");
    QTRY_COMPARE(texts(f, {"azimuthDegrees", "azimuthMinutes", "azimuthSeconds"}),
                 (QStringList{"025", "35", "53"}));
    QCOMPARE(texts(f, {"altitudeSign", "altitudeDegrees", "altitudeMinutes", "altitudeSeconds"}),
             (QStringList{"+", "121", "35", "48"}));
    QCOMPARE(f.position()->axis1(), 0x1234);
    QCOMPARE(f.position()->axis2(), 0x5678);
    QCOMPARE(f.position()->lastDrawn(caelidor::DialKind::Azimuth), 25 + 35 / 60.0 + 53 / 3600.0);
    QVERIFY(control<caelidor::ImageView>(f, "axis1Dial")->image() != dial1Before);
    QVERIFY(control<caelidor::ImageView>(f, "axis2Dial")->image() != dial2Before);

    // A negative altitude, and two replies in one read: the second stays on display.
    h.pty.write("0400,0400#0400,F000#");
    QTRY_COMPARE(
        texts(f, {"altitudeSign", "altitudeDegrees", "altitudeMinutes", "altitudeSeconds"}),
        (QStringList{"-", "022", "29", "59"}));
    QCOMPARE(texts(f, {"azimuthDegrees", "azimuthMinutes", "azimuthSeconds"}),
             (QStringList{"005", "37", "30"}));
    QVERIFY(h.errors.messages.isEmpty());
}

void LiveTest::equatorialModeAsksWithE() {
    FormHarness h;
    MainWindow& f = *h.form;
    QVERIFY(h.connectPort());
    QTest::mouseClick(control<QToolButton>(f, "equatorialButton"), Qt::LeftButton);
    h.pty.take();
    QCOMPARE(h.pty.takeAtLeast(1), QByteArray("E"));
    h.pty.write("1234,F000#");
    QTRY_COMPARE(
        texts(f, {"rightAscensionHours", "rightAscensionMinutes", "rightAscensionSeconds"}),
        (QStringList{"01", "42", "23"}));
    QCOMPARE(texts(f, {"declinationSign", "declinationDegrees", "declinationMinutes",
                       "declinationSeconds"}),
             (QStringList{"-", "022", "29", "59"}));
    // The horizontal fields keep what they had.
    QCOMPARE(field(f, "azimuthDegrees")->text(), QStringLiteral("000"));
    QCOMPARE(f.position()->lastDrawn(caelidor::DialKind::RightAscension),
             (1 + 42 / 60.0 + 23 / 3600.0) * 15);
    QCOMPARE(f.position()->lastDrawn(caelidor::DialKind::Declination), 337 + 30 / 60.0);
}

void LiveTest::editingPausesThePollAndEscapeResumes() {
    FormHarness h;
    MainWindow& f = *h.form;
    QVERIFY(h.connectPort());
    QCOMPARE(h.pty.takeAtLeast(2), QByteArray("JZ")); // without a site, the alignment asked
    const QColor face = field(f, "azimuthDegrees")->palette().color(QPalette::Base);

    QTest::mouseClick(field(f, "altitudeMinutes"), Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), field(f, "altitudeMinutes"));
    QVERIFY(f.position()->editing());
    QVERIFY(!f.mount()->pollTimer()->isActive());
    const QColor editing = field(f, "azimuthDegrees")->palette().color(QPalette::Base);
    QVERIFY(editing != face);
    for (QLineEdit* entry : control<QWidget>(f, "entryBar")->findChildren<QLineEdit*>())
        QCOMPARE(entry->palette().color(QPalette::Base), editing);
    QCOMPARE(control<QFrame>(f, "equatorialEntry")->palette().color(QPalette::Window), editing);
    // The clock keeps the poll's pace: between two of its ticks lies a whole period, in which
    // a running poll would have asked.
    QVERIFY(journalClock(&f)->isActive());
    h.pty.take();
    QSignalSpy clockTicks(journalClock(&f), &QTimer::timeout);
    QTRY_VERIFY_WITH_TIMEOUT(clockTicks.size() >= 2, 5000);
    bool fenced = false;
    QCOMPARE(h.writtenSoFar(&fenced), QByteArray()); // no request while editing
    QVERIFY(fenced);

    // Moving between fields stays in editing mode.
    QTest::keyClick(f.windowHandle(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), field(f, "altitudeSeconds"));
    QVERIFY(f.position()->editing() && !f.mount()->pollTimer()->isActive());

    QTest::keyClicks(field(f, "altitudeSeconds"), "42");
    QTest::keyClick(f.windowHandle(), Qt::Key_Escape);
    QCOMPARE(QApplication::focusWidget(), control<QPushButton>(f, "gotoButton"));
    QVERIFY(!f.position()->editing());
    QCOMPARE(field(f, "altitudeSeconds")->text(),
             QStringLiteral("42")); // Escape keeps what was typed
    QCOMPARE(field(f, "azimuthDegrees")->palette().color(QPalette::Base), face);
    QCOMPARE(h.pty.takeAtLeast(1), QByteArray("Z"));
    h.pty.write("0000,0000#");
    QTRY_COMPARE(field(f, "altitudeSeconds")->text(),
                 QStringLiteral("00")); // the next reply replaces it
    QVERIFY(h.errors.messages.isEmpty());
}

void LiveTest::replyWhileEditingStillRewritesTheFields() {
    FormHarness h;
    MainWindow& f = *h.form;
    QVERIFY(h.connectPort());
    QCOMPARE(h.pty.takeAtLeast(2), QByteArray("JZ")); // without a site, the alignment asked
    QTest::mouseClick(field(f, "azimuthDegrees"), Qt::LeftButton);
    QVERIFY(f.position()->editing());
    h.pty.write("1234,5678#"); // the answer to the request sent before editing began
    QTRY_COMPARE(field(f, "azimuthDegrees")->text(), QStringLiteral("025"));
    QVERIFY(f.position()->editing());
    QCOMPARE(QApplication::focusWidget(), field(f, "azimuthDegrees"));
}

void LiveTest::keyboardOrderAndPanelClick() {
    FormHarness h;
    MainWindow& f = *h.form;
    // A click on a caption of the horizontal panel starts editing in the azimuth degrees.
    QTest::mouseClick(control<QLabel>(f, "altitudeCaption"), Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), field(f, "azimuthDegrees"));
    QVERIFY(f.position()->editing());
    QList<QWidget*> visited;
    for (int i = 0; i < 7; ++i) {
        QTest::keyClick(f.windowHandle(), Qt::Key_Tab);
        visited << QApplication::focusWidget();
    }
    QCOMPARE(visited, (QList<QWidget*>{field(f, "azimuthMinutes"), field(f, "azimuthSeconds"),
                                       field(f, "altitudeSign"), field(f, "altitudeDegrees"),
                                       field(f, "altitudeMinutes"), field(f, "altitudeSeconds"),
                                       control<QPushButton>(f, "gotoButton")}));
    QVERIFY(!f.position()->editing());
    QVERIFY(f.mount()->pollTimer()->isActive());
    // The equatorial panel has no click handler.
    QTest::mouseClick(control<QToolButton>(f, "equatorialButton"), Qt::LeftButton);
    QTest::mouseClick(control<QLabel>(f, "rightAscensionCaption"), Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), control<QPushButton>(f, "gotoButton"));
}

void LiveTest::modeSwitchShowsTheOtherPanelOnly() {
    FormHarness h;
    MainWindow& f = *h.form;
    const QImage dial1 = control<caelidor::ImageView>(f, "axis1Dial")->image();
    action(f, "equatorialAction")->trigger();
    QVERIFY(control<QToolButton>(f, "equatorialButton")->isChecked() &&
            !control<QToolButton>(f, "horizontalButton")->isChecked());
    QVERIFY(!control<QFrame>(f, "horizontalEntry")->isVisible() &&
            control<QFrame>(f, "equatorialEntry")->isVisible());
    QCOMPARE(texts(f, {"rightAscensionHours", "rightAscensionMinutes", "rightAscensionSeconds",
                       "declinationSign", "declinationDegrees", "declinationMinutes",
                       "declinationSeconds"}),
             (QStringList{"00", "00", "00", "+", "000", "00", "00"}));
    QCOMPARE(control<caelidor::ImageView>(f, "axis1Dial")->image(),
             dial1); // dials wait for the next reply
    QCOMPARE(QApplication::focusWidget(), control<QPushButton>(f, "gotoButton"));
    // Clicking the button that is down changes nothing but still moves the focus.
    QTest::mouseClick(field(f, "declinationDegrees"), Qt::LeftButton);
    QVERIFY(f.position()->editing());
    QTest::mouseClick(control<QToolButton>(f, "equatorialButton"), Qt::LeftButton);
    QVERIFY(control<QToolButton>(f, "equatorialButton")->isChecked() &&
            action(f, "equatorialAction")->isChecked() &&
            !action(f, "horizontalAction")->isChecked());
    QCOMPARE(QApplication::focusWidget(), control<QPushButton>(f, "gotoButton"));
    QVERIFY(!f.position()->editing());
    QTest::mouseClick(control<QToolButton>(f, "horizontalButton"), Qt::LeftButton);
    QVERIFY(action(f, "horizontalAction")->isChecked() &&
            control<QFrame>(f, "horizontalEntry")->isVisible() &&
            !control<QFrame>(f, "equatorialEntry")->isVisible());
}

void LiveTest::hangUpIsReportedOnceWithoutSpinning() {
    FormHarness h;
    MainWindow& f = *h.form;
    QVERIFY(h.connectPort());
    h.pty.write("1234,");
    QTRY_COMPARE(control<caelidor::Lamp>(f, "linkLamp")->brushColor(), Lime);
    h.pty.hangUp();
    QTRY_COMPARE(h.errors.messages,
                 QStringList{QStringLiteral("Operation aborted: %1.").arg(kLineHungUpCode)});
    QVERIFY(!f.mount()->connected());
    QVERIFY(!control<QToolButton>(f, "connectButton")->isChecked() &&
            !action(f, "connectAction")->isChecked());
    const double cpu0 = cpuSeconds();
    QSignalSpy pollTicks(f.mount()->pollTimer(), &QTimer::timeout);
    QTRY_VERIFY_WITH_TIMEOUT(pollTicks.size() >= 3, 5000);
    // Three ticks are 1.5 s: a spinning loop would have burnt most of it.
    QVERIFY2(cpuSeconds() - cpu0 < 0.3, "the event loop spins after a hang-up");
    QCOMPARE(h.errors.messages.size(), 1);
    QCOMPARE(control<caelidor::Lamp>(f, "linkLamp")->brushColor(), Red);
    // The cut reply stays counted: after reconnecting the first reply is dropped.
    HandControlPty again;
    setComDevices({{3, again.slavePath()}});
    QTest::mouseClick(control<QToolButton>(f, "connectButton"), Qt::LeftButton);
    QVERIFY(f.mount()->connected());
    QSignalSpy received(f.mount()->port(), &SerialPort::received);
    const auto bytesTaken = [&received] {
        int n = 0;
        for (const QList<QVariant>& args : received)
            n += args.at(0).toInt();
        return n;
    };
    again.write("0400,0400#");
    QTRY_COMPARE(bytesTaken(), 10); // the handler has had all ten bytes
    QCOMPARE(field(f, "azimuthDegrees")->text(), QStringLiteral("000"));
    again.write("0400,0400#");
    QTRY_COMPARE(field(f, "azimuthDegrees")->text(), QStringLiteral("005"));
}

QTEST_MAIN(LiveTest)
#include "test_live.moc"
