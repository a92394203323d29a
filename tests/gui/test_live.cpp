// The poll, the reply on screen, the link lamp and editing mode, through a pseudo-terminal.
#include "tests/support/FormHarness.h"

#include "platform/TImage.h"
#include "platform/TShape.h"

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
    QCOMPARE(h.form->Shape1->brushColor(), Maroon);
    QTRY_COMPARE_WITH_TIMEOUT(h.form->Shape1->brushColor(), Red, 2000);
    QVERIFY(h.errors.messages.isEmpty()); // nothing written, nothing failed
}

// The poll turns the lamp red and a prompt reply green again before a frame has passed:
// that costs no painting. A red that lasts is painted, and the lamp shows it.
void LiveTest::lampPaintsOnlyColoursThatLast() {
    TShape lamp;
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
    QTest::qWait(5 * TShape::FrameMs);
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
    TForm1& f = *h.form;
    QCOMPARE(texts({f.Edit6, f.Edit7, f.Edit8}), (QStringList{"000", "00", "00"}));
    QCOMPARE(texts({f.Edit5, f.Edit9, f.Edit10, f.Edit11}), (QStringList{"+", "000", "00", "00"}));
    const QImage dial1Before = f.Image1->image();
    const QImage dial2Before = f.Image2->image();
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
    QCOMPARE(f.Shape1->brushColor(), Red);

    h.pty.write("1234,");
    QTRY_COMPARE(f.Shape1->brushColor(), Lime); // bytes arrived, nothing decoded yet
    QCOMPARE(f.Edit6->text(), QStringLiteral("000"));
    h.pty.write("5678#");
    QTRY_COMPARE(texts({f.Edit6, f.Edit7, f.Edit8}), (QStringList{"025", "35", "53"}));
    QCOMPARE(texts({f.Edit5, f.Edit9, f.Edit10, f.Edit11}), (QStringList{"+", "121", "35", "48"}));
    QCOMPARE(f.FAxis1, 0x1234);
    QCOMPARE(f.FAxis2, 0x5678);
    QCOMPARE(f.FPrevAzm, 25 + 35 / 60.0 + 53 / 3600.0);
    QVERIFY(f.Image1->image() != dial1Before);
    QVERIFY(f.Image2->image() != dial2Before);

    // A negative altitude, and two replies in one read: the second stays on display.
    h.pty.write("0400,0400#0400,F000#");
    QTRY_COMPARE(texts({f.Edit5, f.Edit9, f.Edit10, f.Edit11}),
                 (QStringList{"-", "022", "29", "59"}));
    QCOMPARE(texts({f.Edit6, f.Edit7, f.Edit8}), (QStringList{"005", "37", "30"}));
    QVERIFY(h.errors.messages.isEmpty());
}

void LiveTest::equatorialModeAsksWithE() {
    FormHarness h;
    TForm1& f = *h.form;
    QVERIFY(h.connectPort());
    QTest::mouseClick(f.SBADDec, Qt::LeftButton);
    h.pty.take();
    QCOMPARE(h.pty.takeAtLeast(1), QByteArray("E"));
    h.pty.write("1234,F000#");
    QTRY_COMPARE(texts({f.Edit1, f.Edit2, f.Edit3}), (QStringList{"01", "42", "23"}));
    QCOMPARE(texts({f.Edit4, f.Edit12, f.Edit13, f.Edit15}), (QStringList{"-", "022", "29", "59"}));
    // The horizontal fields keep what they had.
    QCOMPARE(f.Edit6->text(), QStringLiteral("000"));
    QCOMPARE(f.FPrevAD, (1 + 42 / 60.0 + 23 / 3600.0) * 15);
    QCOMPARE(f.FPrevDec, 337 + 30 / 60.0);
}

void LiveTest::editingPausesThePollAndEscapeResumes() {
    FormHarness h;
    TForm1& f = *h.form;
    QVERIFY(h.connectPort());
    QCOMPARE(h.pty.takeAtLeast(1), QByteArray("Z"));
    const QColor face = f.Edit6->palette().color(QPalette::Base);

    QTest::mouseClick(f.Edit10, Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), f.Edit10);
    QVERIFY(f.FEditing);
    QVERIFY(!f.mount->pollTimer()->isActive());
    const QColor editing = f.Edit6->palette().color(QPalette::Base);
    QVERIFY(editing != face);
    for (QLineEdit* field : f.EntryFields)
        QCOMPARE(field->palette().color(QPalette::Base), editing);
    QCOMPARE(f.Panel7->palette().color(QPalette::Window), editing);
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
    QCOMPARE(QApplication::focusWidget(), f.Edit11);
    QVERIFY(f.FEditing && !f.mount->pollTimer()->isActive());

    QTest::keyClicks(f.Edit11, "42");
    QTest::keyClick(f.windowHandle(), Qt::Key_Escape);
    QCOMPARE(QApplication::focusWidget(), f.Button1);
    QVERIFY(!f.FEditing);
    QCOMPARE(f.Edit11->text(), QStringLiteral("42")); // Escape keeps what was typed
    QCOMPARE(f.Edit6->palette().color(QPalette::Base), face);
    QCOMPARE(h.pty.takeAtLeast(1), QByteArray("Z"));
    h.pty.write("0000,0000#");
    QTRY_COMPARE(f.Edit11->text(), QStringLiteral("00")); // the next reply replaces it
    QVERIFY(h.errors.messages.isEmpty());
}

void LiveTest::replyWhileEditingStillRewritesTheFields() {
    FormHarness h;
    TForm1& f = *h.form;
    QVERIFY(h.connectPort());
    QCOMPARE(h.pty.takeAtLeast(1), QByteArray("Z"));
    QTest::mouseClick(f.Edit6, Qt::LeftButton);
    QVERIFY(f.FEditing);
    h.pty.write("1234,5678#"); // the answer to the request sent before editing began
    QTRY_COMPARE(f.Edit6->text(), QStringLiteral("025"));
    QVERIFY(f.FEditing);
    QCOMPARE(QApplication::focusWidget(), f.Edit6);
}

void LiveTest::keyboardOrderAndPanelClick() {
    FormHarness h;
    TForm1& f = *h.form;
    // A click on a caption of the horizontal panel starts editing in the azimuth degrees.
    QTest::mouseClick(f.Label16, Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), f.Edit6);
    QVERIFY(f.FEditing);
    QList<QWidget*> visited;
    for (int i = 0; i < 7; ++i) {
        QTest::keyClick(f.windowHandle(), Qt::Key_Tab);
        visited << QApplication::focusWidget();
    }
    QCOMPARE(visited,
             (QList<QWidget*>{f.Edit7, f.Edit8, f.Edit5, f.Edit9, f.Edit10, f.Edit11, f.Button1}));
    QVERIFY(!f.FEditing);
    QVERIFY(f.mount->pollTimer()->isActive());
    // The equatorial panel has no click handler.
    QTest::mouseClick(f.SBADDec, Qt::LeftButton);
    QTest::mouseClick(f.Label1, Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), f.Button1);
}

void LiveTest::modeSwitchShowsTheOtherPanelOnly() {
    FormHarness h;
    TForm1& f = *h.form;
    const QImage dial1 = f.Image1->image();
    f.ADDec1->trigger();
    QVERIFY(f.SBADDec->isChecked() && !f.SBAzmAlt->isChecked());
    QVERIFY(!f.Panel6->isVisible() && f.Panel7->isVisible());
    QCOMPARE(texts({f.Edit1, f.Edit2, f.Edit3, f.Edit4, f.Edit12, f.Edit13, f.Edit15}),
             (QStringList{"00", "00", "00", "+", "000", "00", "00"}));
    QCOMPARE(f.Image1->image(), dial1); // dials wait for the next reply
    QCOMPARE(QApplication::focusWidget(), f.Button1);
    // Clicking the button that is down changes nothing but still moves the focus.
    QTest::mouseClick(f.Edit12, Qt::LeftButton);
    QVERIFY(f.FEditing);
    QTest::mouseClick(f.SBADDec, Qt::LeftButton);
    QVERIFY(f.SBADDec->isChecked() && f.ADDec1->isChecked() && !f.AzmAlt1->isChecked());
    QCOMPARE(QApplication::focusWidget(), f.Button1);
    QVERIFY(!f.FEditing);
    QTest::mouseClick(f.SBAzmAlt, Qt::LeftButton);
    QVERIFY(f.AzmAlt1->isChecked() && f.Panel6->isVisible() && !f.Panel7->isVisible());
}

void LiveTest::hangUpIsReportedOnceWithoutSpinning() {
    FormHarness h;
    TForm1& f = *h.form;
    QVERIFY(h.connectPort());
    h.pty.write("1234,");
    QTRY_COMPARE(f.Shape1->brushColor(), Lime);
    h.pty.hangUp();
    QTRY_COMPARE(h.errors.messages, QStringList{"Operation aborted: 5."});
    QVERIFY(!f.mount->connected());
    QVERIFY(!f.Activer->isChecked() && !f.Activer1->isChecked());
    const double cpu0 = cpuSeconds();
    QSignalSpy pollTicks(f.mount->pollTimer(), &QTimer::timeout);
    QTRY_VERIFY_WITH_TIMEOUT(pollTicks.size() >= 3, 5000);
    // Three ticks are 1.5 s: a spinning loop would have burnt most of it.
    QVERIFY2(cpuSeconds() - cpu0 < 0.3, "the event loop spins after a hang-up");
    QCOMPARE(h.errors.messages.size(), 1);
    QCOMPARE(f.Shape1->brushColor(), Red);
    // The cut reply stays counted: after reconnecting the first reply is dropped.
    HandControlPty again;
    setComDevices({{3, again.slavePath()}});
    QTest::mouseClick(f.Activer, Qt::LeftButton);
    QVERIFY(f.mount->connected());
    QSignalSpy received(f.mount->port(), &TComPort::RxChar);
    const auto bytesTaken = [&received] {
        int n = 0;
        for (const QList<QVariant>& args : received)
            n += args.at(0).toInt();
        return n;
    };
    again.write("0400,0400#");
    QTRY_COMPARE(bytesTaken(), 10); // the handler has had all ten bytes
    QCOMPARE(f.Edit6->text(), QStringLiteral("000"));
    again.write("0400,0400#");
    QTRY_COMPARE(f.Edit6->text(), QStringLiteral("005"));
}

QTEST_MAIN(LiveTest)
#include "test_live.moc"
