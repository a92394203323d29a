// The three window layouts and always on top, on the real window.
#include "tests/support/FormHarness.h"

#include "coords/DialRenderer.h"
#include "platform/ImageView.h"
#include "platform/Lamp.h"

#include <QFrame>
#include <QLineEdit>
#include <QMenuBar>
#include <QWindow>

using namespace caelidor;

namespace {

// The client size, the journal's corner, then the rectangles of the first dial, the second dial
// and the link lamp, as x, y, width and height inside their parent.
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

// Indexes 0 to 2 go through the menu, as a user would. Anything above has no menu item and is
// handed straight to applyLayout, whose argument is cast to 8 bits, so 255 is the largest index
// that arrives unchanged.
void choose(MainWindow& f, int index) {
    QAction* items[] = {action(f, "normalLayoutAction"), action(f, "horizontalLayoutAction"),
                        action(f, "verticalLayoutAction")};
    if (index < 3)
        items[index]->trigger();
    else
        f.applyLayout(std::uint8_t(index));
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and feeds placesAndSizes from the
// slot of the same name ending in _data.
class LayoutTest : public QObject {
    Q_OBJECT
private slots:
    void placesAndSizes_data();
    void placesAndSizes();
    void dialsRedrawnInTheCurrentMode();
    void switchingWhileEditingKeepsTheTypedText();
    void alwaysOnTopTwiceReturnsToNormal();
};

// "from" and "to" are what is asked for, "position" is the row of expected that must result. They
// differ for 3 and 255, which name no layout and must give Normal.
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
    MainWindow& f = *h.form;
    choose(f, from);
    // Taken after the first switch, so that the comparison further down covers just the switch
    // under test.
    const QPoint place = f.pos();
    choose(f, to);

    const Expected& e = expected[position];
    QCOMPARE(int(f.layoutIndex()), position);
    QVERIFY((QList<QAction*>{action(f, "normalLayoutAction"), action(f, "horizontalLayoutAction"),
                             action(f, "verticalLayoutAction")})[position]
                ->isChecked());
    // Looking at the group as well shows that the item checked is the one the exclusive group
    // holds as current.
    QCOMPARE(action(f, "normalLayoutAction")->actionGroup()->checkedAction(),
             (QList<QAction*>{action(f, "normalLayoutAction"), action(f, "horizontalLayoutAction"),
                              action(f, "verticalLayoutAction")})[position]);
    QCOMPARE(control<QWidget>(f, "clientArea")->size(), e.client);
    // The window holds the menu bar and exactly the client area, at once.
    QCOMPARE(control<QWidget>(f, "clientArea")->pos(), QPoint(0, f.menuBar()->height()));
    // No event has been processed since the switch, so a resize left to the event loop would fail
    // here.
    QCOMPARE(f.size(), e.client + QSize(0, f.menuBar()->height()));
    QCOMPARE(f.journal()->pos(), e.panel4);
    QCOMPARE(f.journal()->size(), QSize(176, 146));
    QCOMPARE(control<caelidor::ImageView>(f, "axis1Dial")->geometry(), e.image1);
    QCOMPARE(control<caelidor::ImageView>(f, "axis2Dial")->geometry(), e.image2);
    QCOMPARE(control<caelidor::Lamp>(f, "linkLamp")->geometry(), e.shape1);
    // The picture must have been drawn anew at the widget's size: a dial of 176 pixels showing a
    // stretched image of 146 passes the geometry check above but not this one.
    QCOMPARE(control<caelidor::ImageView>(f, "axis1Dial")->image().size(), e.image1.size());
    QCOMPARE(control<caelidor::ImageView>(f, "axis2Dial")->image().size(), e.image2.size());
    // The control column never moves, and neither does the window's corner.
    QCOMPARE(control<QFrame>(f, "entryBar")->geometry(), QRect(0, 100, 176, 46));
    QCOMPARE(f.pos(), place);
    // Still so once the layout passes queued so far have run.
    QCoreApplication::sendPostedEvents();
    // A posted layout request could still resize the window after the switch, so the sizes are
    // compared again once the queue is empty.
    QCoreApplication::processEvents();
    QCOMPARE(control<QWidget>(f, "clientArea")->size(), e.client);
    QCOMPARE(f.size(), e.client + QSize(0, f.menuBar()->height()));
}

// The positions are sent once, before the first switch. Later pictures must therefore come from
// what the panel still holds, drawn for the new size and the new coordinate mode.
void LayoutTest::dialsRedrawnInTheCurrentMode() {
    FormHarness h;
    MainWindow& f = *h.form;
    const auto* axis1 = control<caelidor::ImageView>(f, "axis1Dial");
    const auto* axis2 = control<caelidor::ImageView>(f, "axis2Dial");
    action(f, "equatorialAction")->trigger();
    // A full turn is 65536 steps, so 0x4000 is a quarter of it, 90 degrees, and 0x2000 is 45
    // degrees.
    f.position()->showAxis1(0x4000); // 6 h, drawn as 90 degrees
    f.position()->showAxis2(0x2000); // +45 degrees
    const QString ra = field(f, "rightAscensionHours")->text();
    action(f, "verticalLayoutAction")->trigger();
    QCOMPARE(axis1->image(), renderDial(DialKind::RightAscension, 176, 90.0, 90.0, axis1->font()));
    QCOMPARE(axis2->image(), renderDial(DialKind::Declination, 176, 45.0, 45.0, axis2->font()));
    QCOMPARE(field(f, "rightAscensionHours")->text(), ra);

    // Two different things share a word: horizontalAction picks the coordinates, azimuth and
    // altitude, while horizontalLayoutAction picks the window's layout, here with dials of 146
    // pixels.
    action(f, "horizontalAction")->trigger();
    action(f, "horizontalLayoutAction")->trigger();
    QCOMPARE(axis1->image(), renderDial(DialKind::Azimuth, 146, 90.0, 0.0, axis1->font()));
    QCOMPARE(axis2->image(), renderDial(DialKind::Altitude, 146, 45.0, 0.0, axis2->font()));
}

void LayoutTest::switchingWhileEditingKeepsTheTypedText() {
    FormHarness h;
    MainWindow& f = *h.form;
    // Without an active window the field would not get the keyboard focus, and editing would never
    // begin.
    QVERIFY(h.active);
    field(f, "azimuthDegrees")->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(f.position()->editing());
    // With the old text selected, the typed "12" replaces it and is not added to it.
    field(f, "azimuthDegrees")->selectAll();
    QTest::keyClicks(field(f, "azimuthDegrees"), QStringLiteral("12"));
    for (QAction* item : {action(f, "verticalLayoutAction"), action(f, "horizontalLayoutAction"),
                          action(f, "normalLayoutAction")}) {
        item->trigger();
        QCOMPARE(field(f, "azimuthDegrees")->text(), QStringLiteral("12"));
        QVERIFY(f.position()->editing());
        QCOMPARE(QApplication::focusWidget(), field(f, "azimuthDegrees"));
    }
}

// Changing window flags through QWidget::setWindowFlags hides the widget and may make a new native
// window. The test shuts out both effects: window object, native id, place, focus and editing must
// come through two toggles unchanged.
void LayoutTest::alwaysOnTopTwiceReturnsToNormal() {
    FormHarness h;
    MainWindow& f = *h.form;
    QVERIFY(h.active);
    f.move(150, 120);
    // A field being edited keeps its focus only if the window is not activated anew.
    field(f, "azimuthDegrees")->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(f.position()->editing());
    const QRect geometry = f.geometry();
    QWindow* const window = f.windowHandle();
    const WId id = f.winId();

    action(f, "alwaysOnTopAction")->trigger();
    QVERIFY(action(f, "alwaysOnTopAction")->isChecked());
    QVERIFY(f.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // The widget and its QWindow hold flags of their own, so a change made to one alone would be
    // caught.
    QVERIFY(f.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(f.geometry(), geometry);

    action(f, "alwaysOnTopAction")->trigger();
    QVERIFY(!action(f, "alwaysOnTopAction")->isChecked());
    QVERIFY(!f.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(!f.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    // Lets late effects of the two toggles arrive before the window is compared with its first
    // state.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(f.geometry(), geometry);
    QCOMPARE(f.windowHandle(), window);
    QCOMPARE(f.winId(), id);
    QVERIFY(f.isVisible());
    QCOMPARE(QApplication::focusWidget(), field(f, "azimuthDegrees"));
    QVERIFY(f.position()->editing());
    QVERIFY(h.errors.messages.isEmpty());
}

// QTEST_MAIN makes the application object before the tests run. The moc file has to be included
// here because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(LayoutTest)
#include "test_layout.moc"
