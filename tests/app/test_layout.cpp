// The three window layouts and always on top, on the real window.
#include "tests/support/FormHarness.h"

#include "coords/DialRenderer.h"
#include "platform/TImage.h"
#include "platform/TShape.h"

#include <QFrame>
#include <QLineEdit>
#include <QMenuBar>
#include <QWindow>

using namespace caelidor;

namespace {

struct Expected {
    QSize client;
    QPoint panel4;
    QRect image1, image2, shape1;
};

// Index 0 Normal, 1 Horizontal, 2 Vertical.
const Expected expected[] = {
    {{328, 298}, {0, 150}, {180, 0, 146, 146}, {180, 150, 146, 146}, {310, 130, 11, 11}},
    {{658, 148}, {180, 0}, {360, 0, 146, 146}, {510, 0, 146, 146}, {490, 130, 11, 11}},
    {{178, 658}, {0, 150}, {0, 300, 176, 176}, {0, 480, 176, 176}, {160, 460, 11, 11}},
};

void choose(TForm1& f, int index) {
    QAction* items[] = {f.Normal1, f.Horizontal1, f.Vertical1};
    if (index < 3)
        items[index]->trigger();
    else
        f.ApplyLayout(std::uint8_t(index));
}

} // namespace

class LayoutTest : public QObject {
    Q_OBJECT
private slots:
    void placesAndSizes_data();
    void placesAndSizes();
    void dialsRedrawnInTheCurrentMode();
    void switchingWhileEditingKeepsTheTypedText();
    void alwaysOnTopTwiceReturnsToNormal();
};

void LayoutTest::placesAndSizes_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("position");
    QTest::newRow("Normal again") << 0 << 0 << 0;
    QTest::newRow("Horizontal after Normal") << 0 << 1 << 1;
    QTest::newRow("Vertical after Normal") << 0 << 2 << 2;
    QTest::newRow("Normal after Horizontal") << 1 << 0 << 0;
    QTest::newRow("Vertical after Horizontal") << 1 << 2 << 2;
    QTest::newRow("Normal after Vertical") << 2 << 0 << 0;
    QTest::newRow("Horizontal after Vertical") << 2 << 1 << 1;
    QTest::newRow("Vertical again") << 2 << 2 << 2;
    QTest::newRow("index 3 after Vertical") << 2 << 3 << 0;
    QTest::newRow("index 255 after Horizontal") << 1 << 255 << 0;
}

void LayoutTest::placesAndSizes() {
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, position);
    FormHarness h;
    TForm1& f = *h.form;
    choose(f, from);
    const QPoint place = f.pos();
    choose(f, to);

    const Expected& e = expected[position];
    QCOMPARE(int(f.FPosition), position);
    QVERIFY((QList<QAction*>{f.Normal1, f.Horizontal1, f.Vertical1})[position]->isChecked());
    QCOMPARE(f.LayoutGroup->checkedAction(),
             (QList<QAction*>{f.Normal1, f.Horizontal1, f.Vertical1})[position]);
    QCOMPARE(f.ClientArea->size(), e.client);
    // The window holds the menu bar and exactly the client area, at once.
    QCOMPARE(f.ClientArea->pos(), QPoint(0, f.menuBar()->height()));
    QCOMPARE(f.size(), e.client + QSize(0, f.menuBar()->height()));
    QCOMPARE(f.journal->pos(), e.panel4);
    QCOMPARE(f.journal->size(), QSize(176, 146));
    QCOMPARE(f.Image1->geometry(), e.image1);
    QCOMPARE(f.Image2->geometry(), e.image2);
    QCOMPARE(f.Shape1->geometry(), e.shape1);
    QCOMPARE(f.Image1->image().size(), e.image1.size());
    QCOMPARE(f.Image2->image().size(), e.image2.size());
    // The control column never moves, and neither does the window's corner.
    QCOMPARE(f.Panel1->geometry(), QRect(0, 100, 176, 46));
    QCOMPARE(f.pos(), place);
    // Still so once the layout passes queued so far have run.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(f.ClientArea->size(), e.client);
    QCOMPARE(f.size(), e.client + QSize(0, f.menuBar()->height()));
}

void LayoutTest::dialsRedrawnInTheCurrentMode() {
    FormHarness h;
    TForm1& f = *h.form;
    f.ADDec1->trigger();
    f.ShowAxis1Position(0x4000); // 6 h, drawn as 90 degrees
    f.ShowAxis2Position(0x2000); // +45 degrees
    const QString ra = f.Edit1->text();
    f.Vertical1->trigger();
    QCOMPARE(f.Image1->image(),
             renderDial(DialKind::RightAscension, 176, 90.0, 90.0, f.Image1->font()));
    QCOMPARE(f.Image2->image(),
             renderDial(DialKind::Declination, 176, 45.0, 45.0, f.Image2->font()));
    QCOMPARE(f.Edit1->text(), ra);

    f.AzmAlt1->trigger();
    f.Horizontal1->trigger();
    QCOMPARE(f.Image1->image(), renderDial(DialKind::Azimuth, 146, 90.0, 0.0, f.Image1->font()));
    QCOMPARE(f.Image2->image(), renderDial(DialKind::Altitude, 146, 45.0, 0.0, f.Image2->font()));
}

void LayoutTest::switchingWhileEditingKeepsTheTypedText() {
    FormHarness h;
    TForm1& f = *h.form;
    QVERIFY(h.active);
    f.Edit6->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(f.FEditing);
    f.Edit6->selectAll();
    QTest::keyClicks(f.Edit6, QStringLiteral("12"));
    for (QAction* item : {f.Vertical1, f.Horizontal1, f.Normal1}) {
        item->trigger();
        QCOMPARE(f.Edit6->text(), QStringLiteral("12"));
        QVERIFY(f.FEditing);
        QCOMPARE(QApplication::focusWidget(), f.Edit6);
    }
}

void LayoutTest::alwaysOnTopTwiceReturnsToNormal() {
    FormHarness h;
    TForm1& f = *h.form;
    QVERIFY(h.active);
    f.move(150, 120);
    // A field being edited keeps its focus only if the window is not activated anew.
    f.Edit6->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(f.FEditing);
    const QRect geometry = f.geometry();
    QWindow* const window = f.windowHandle();
    const WId id = f.winId();

    f.Alwaysontop1->trigger();
    QVERIFY(f.Alwaysontop1->isChecked());
    QVERIFY(f.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(f.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(f.geometry(), geometry);

    f.Alwaysontop1->trigger();
    QVERIFY(!f.Alwaysontop1->isChecked());
    QVERIFY(!f.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(!f.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(f.geometry(), geometry);
    QCOMPARE(f.windowHandle(), window);
    QCOMPARE(f.winId(), id);
    QVERIFY(f.isVisible());
    QCOMPARE(QApplication::focusWidget(), f.Edit6);
    QVERIFY(f.FEditing);
    QVERIFY(h.errors.messages.isEmpty());
}

QTEST_MAIN(LayoutTest)
#include "test_layout.moc"
