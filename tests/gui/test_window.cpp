// The main window's design, start-up, activation and the connect toggle.
#include "tests/support/FormHarness.h"

#include "platform/ErrorBox.h"
#include "platform/Lamp.h"
#include "platform/SaveDialog.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

using namespace caelidor;

// Builds the real main window in each test that needs one, works it through mouse clicks, menu
// actions and focus changes, and compares captions, geometry, port state and raised errors with
// fixed expectations. Most tests let FormHarness supply a shown window, a pseudo-terminal behind
// COM3 and an error recorder; those about start-up build MainWindow by hand, because they need the
// state before a port or a first frame exists. Widgets and actions are found mainly by object
// name, so renaming one breaks its test even when the window looks the same. The port tests share
// one path: a port item chooses the number, then the button or the menu item opens and closes it,
// and both controls are checked after each step. The last test swaps the recorder for the real
// message box and follows several errors through it.
class WindowTest : public QObject {
    Q_OBJECT
private slots:
    void designPlacesAndSizes_data();
    void designPlacesAndSizes();
    void captionsAndHints();
    void menusAsDesigned();
    void startupWithoutPorts();
    void focusGoesToRateButtonOnActivation();
    void iconSetOnceTheFirstFrameIsPainted();
    void portListedConnectAndDisconnect();
    void choosingAPortWhileConnectedDisconnects();
    void failedConnectLeavesButtonDownAndSecondPressReleases();
    void closingTheWindowClosesThePort();
    void errorBoxTextAndSingleBox();
};

// Qt Test pairs this with designPlacesAndSizes by the _data suffix and runs that test once for
// each row, so one misplaced widget fails its own row and the remaining rows are still checked.
void WindowTest::designPlacesAndSizes_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place"); // in the client area of the parent
    const struct {
        const char* name;
        QRect r;
    } rows[] = {
        {"rateAndLinkBar", {0, 0, 176, 46}},
        {"rateButton", {1, 1, 129, 41}},
        {"connectButton", {131, 1, 41, 41}},
        {"modeAndStopBar", {0, 50, 176, 46}},
        {"horizontalButton", {1, 1, 64, 41}},
        {"equatorialButton", {66, 1, 64, 41}},
        {"stopButton", {131, 1, 41, 41}},
        {"entryBar", {0, 100, 176, 46}},
        {"gotoButton", {131, 1, 41, 41}},
        {"horizontalEntry", {1, 1, 129, 41}},
        {"equatorialEntry", {1, 1, 127, 41}},
        {"journal", {0, 150, 176, 146}},
        {"axis1Dial", {180, 0, 146, 146}},
        {"axis2Dial", {180, 150, 146, 146}},
        {"linkLamp", {310, 130, 11, 11}},
        {"azimuthDegrees", {45, 5, 21, 13}},
        {"azimuthMinutes", {75, 5, 16, 13}},
        {"azimuthSeconds", {102, 5, 16, 13}},
        {"altitudeSign", {36, 23, 6, 13}},
        {"altitudeDegrees", {45, 23, 21, 13}},
        {"altitudeMinutes", {75, 23, 16, 13}},
        {"altitudeSeconds", {102, 23, 16, 13}},
        {"rightAscensionHours", {51, 5, 16, 13}},
        {"rightAscensionMinutes", {75, 5, 16, 13}},
        {"rightAscensionSeconds", {102, 5, 16, 13}},
        {"declinationSign", {36, 23, 6, 13}},
        {"declinationDegrees", {45, 23, 21, 13}},
        {"declinationMinutes", {75, 23, 16, 13}},
        {"declinationSeconds", {102, 23, 16, 13}},
        {"azimuthDegreesUnit", {64, 5, 11, 13}},
        {"altitudeSecondsUnit", {114, 23, 11, 13}},
        {"rightAscensionHoursUnit", {64, 5, 11, 13}},
        {"declinationSecondsUnit", {114, 23, 11, 13}},
        {"addEntry", {0, 1, 172, 21}},
        {"journalTitle", {1, 23, 144, 21}},
        {"saveJournal", {146, 23, 26, 21}},
        {"journalText", {0, 45, 172, 97}},
    };
    // The name serves twice: as the row's tag in the test report and as the object name the test
    // searches for. A new row therefore needs the widget's exact object name.
    for (const auto& row : rows)
        QTest::newRow(row.name) << QString::fromLatin1(row.name) << row.r;
}

void WindowTest::designPlacesAndSizes() {
    QFETCH(QString, name);
    QFETCH(QRect, place);
    FormHarness h;
    // The rows depend on this layout: the dials end at 180 + 146 = 326 across and 150 + 146 = 296
    // down, 2 pixels short of the client area on both sides.
    QCOMPARE(control<QWidget>(*h.form, "clientArea")->size(), QSize(328, 298)); // the Normal layout
    auto* w = h.form->findChild<QWidget*>(name);
    // Returns from the test when the name matches nothing, so the null pointer is not dereferenced
    // below.
    QVERIFY2(w, qPrintable(name));
    int inset = 0;
    // Qt measures a child from the outer corner of its parent, border included, while the table
    // measures from inside the border. With a border 2 wide, a child at (3, 3) compares as (1, 1);
    // a parent that is not a QFrame leaves the inset at 0.
    if (auto* frame = qobject_cast<QFrame*>(w->parentWidget())) inset = frame->frameWidth();
    QCOMPARE(w->geometry().translated(-inset, -inset), place);
}

void WindowTest::captionsAndHints() {
    FormHarness h;
    MainWindow& f = *h.form;
    QCOMPARE(f.windowTitle(), QStringLiteral("Caelidor"));
    QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(f.minimumSize(), f.maximumSize()); // not resizable
    QCOMPARE(control<QPushButton>(f, "rateButton")->toolTip(), QStringLiteral("Track rate"));
    QCOMPARE(control<QToolButton>(f, "connectButton")->toolTip(),
             QStringLiteral("Connexion RS232"));
    QCOMPARE(control<QToolButton>(f, "horizontalButton")->text(), QStringLiteral("Azm / Alt"));
    QCOMPARE(control<QToolButton>(f, "horizontalButton")->toolTip(),
             QStringLiteral("Coordonnées azimutales"));
    QCOMPARE(control<QToolButton>(f, "equatorialButton")->text(), QStringLiteral("AD / Dec"));
    QCOMPARE(control<QToolButton>(f, "equatorialButton")->toolTip(),
             QStringLiteral("Coordonnées équatoriales"));
    QCOMPARE(control<QPushButton>(f, "gotoButton")->text(), QStringLiteral("GOTO"));
    QCOMPARE(addEntryButton(&f)->toolTip(), QStringLiteral("Nouvel événement"));
    QCOMPARE(saveJournalButton(&f)->toolTip(), QStringLiteral("Sauver sous..."));
    QCOMPARE(control<QLabel>(f, "azimuthCaption")->text(), QStringLiteral("Azm :"));
    QCOMPARE(control<QLabel>(f, "declinationCaption")->text(), QStringLiteral("Dec :"));
    QCOMPARE(control<QLabel>(f, "azimuthSecondsUnit")->text(), QStringLiteral("\""));
    QCOMPARE(control<QLabel>(f, "declinationDegreesUnit")->text(), QStringLiteral("°"));
    const struct {
        QLineEdit* field;
        int maxLength;
        const char* designText;
    } fields[] = {{field(f, "rightAscensionHours"), 2, "00"},
                  {field(f, "declinationSign"), 1, "+"},
                  {field(f, "declinationDegrees"), 3, "000"},
                  {field(f, "declinationSeconds"), 2, "00"}};
    for (const auto& c : fields) {
        // A failed QCOMPARE leaves the whole test, not just this turn of the loop, so the fields
        // after the first wrong one go unchecked in that run.
        QCOMPARE(c.field->maxLength(), c.maxLength);
        QCOMPARE(c.field->text(), QString::fromLatin1(c.designText)); // never filled yet
    }
    QCOMPARE(field(f, "altitudeSign")->maxLength(), 1);
    QCOMPARE(field(f, "azimuthDegrees")->maxLength(), 3);
    QCOMPARE(field(f, "altitudeSeconds")->maxLength(), 2);
    // isVisible() is true only when the parents are shown as well, so this pair needs the
    // harness's window on screen. Both entries start at (1, 1) in the table above, hence just one
    // may be visible.
    QVERIFY(control<QFrame>(f, "horizontalEntry")->isVisible());
    QVERIFY(!control<QFrame>(f, "equatorialEntry")->isVisible());
    QCOMPARE(control<caelidor::Lamp>(f, "linkLamp")->brushColor(), QColor(128, 0, 0));
    // Intervals are in milliseconds: two polls and two journal ticks a second.
    QCOMPARE(f.mount()->pollTimer()->interval(), 500);
    QCOMPARE(journalClock(&f)->interval(), 500);
    QCOMPARE(saveDialog(&f)->filter, QStringLiteral("Texte (*.txt)"));
    // "000" fits its 21-pixel field at 8 points.
    QVERIFY(field(f, "azimuthDegrees")->fontMetrics().horizontalAdvance(QStringLiteral("000")) <=
            21);
}

// Turns a menu into one string per action, so that order, marks and shortcuts are compared in a
// single QCOMPARE. A submenu shows up under its title alone; its own items need a separate call.
static QStringList captionsOf(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) {
        QString c = a->isSeparator() ? QStringLiteral("-") : a->text();
        // Membership of an action group decides the mark: round for a choice among several, square
        // for an independent switch. "Vision de nuit", checkable, without a group and off, gives
        // "Vision de nuit [ ]", and its shortcut then makes it "Vision de nuit [ ] Ctrl+N".
        if (a->isCheckable())
            c += a->actionGroup() ? (a->isChecked() ? " (o)" : " ( )")
                                  : (a->isChecked() ? " [x]" : " [ ]");
        // toString() defaults to the portable form, so "Ctrl+N" reads the same whatever the
        // desktop's language.
        if (!a->shortcut().isEmpty()) c += " " + a->shortcut().toString();
        out << c;
    }
    return out;
}

void WindowTest::menusAsDesigned() {
    FormHarness h;
    MainWindow& f = *h.form;
    QStringList top;
    for (QAction* a : f.menuBar()->actions())
        top << a->text();
    // The complete list is compared, so an added, missing or moved menu fails here too, not only a
    // changed caption.
    QCOMPARE(top, (QStringList{"Communication", "Options", "Evénements", "Ciel", "Aide"}));
    QCOMPARE(captionsOf(control<QMenu>(f, "communicationMenu")),
             (QStringList{"Activer [ ]", "Port RS232"}));
    QCOMPARE(captionsOf(control<QMenu>(f, "optionsMenu")),
             (QStringList{"Azm / Alt (o)", "AD / Dec ( )", "-", "Track mode", "Track rate",
                          "Direction", "-", "Offset", "-", "Affichage"}));
    QCOMPARE(captionsOf(control<QMenu>(f, "trackModeMenu")),
             (QStringList{"(None) ( )", "Azm /Alt (o)", "AQ North ( )", "AQ South ( )"}));
    QCOMPARE(captionsOf(control<QMenu>(f, "directionMenu")),
             (QStringList{"Inv. X [ ]", "Inv. Y [ ]"}));
    QCOMPARE(captionsOf(control<QMenu>(f, "offsetMenu")), (QStringList{"Reset", "Save", "Adjust"}));
    QCOMPARE(
        captionsOf(control<QMenu>(f, "displayMenu")),
        (QStringList{"Always on top [ ]", "Vision de nuit [ ] Ctrl+N", "-", "Normal (o)",
                     "Horizontal ( )", "Vertical ( )"}));
    QCOMPARE(captionsOf(control<QMenu>(f, "eventsMenu")),
             (QStringList{"Ajouter Ctrl+A", "Sauver Ctrl+S"}));
    QCOMPARE(captionsOf(control<QMenu>(f, "skyMenu")),
             (QStringList{"Chercher un objet… Ctrl+F", "Satellites… Ctrl+T", "Lieu d'observation…",
                          "Filtre solaire monté [ ]"}));
    QCOMPARE(captionsOf(control<QMenu>(f, "helpMenu")), (QStringList{"A Propos"}));
    // Captions say nothing about object names, so these actions are also looked up by the name
    // that other code can find them under.
    for (const char* name : {"resetOffsetsAction", "storeOffsetsAction", "adjustOffsetsAction",
                             "alwaysOnTopAction", "aboutAction", "trackNone", "trackSouth"})
        QVERIFY2(f.findChild<QAction*>(name), name);
    QCOMPARE(action(f, "trackNorth")->data().toInt(), 2);
}

void WindowTest::startupWithoutPorts() {
    // The device list and the program path are set before the window is constructed, since
    // start-up is what is being tested. Locals are destroyed in reverse, so the folder outlives
    // the window.
    setComDevices({});
    ErrorRecorder errors;
    QTemporaryDir programFolder;
    setExePath(programFolder.filePath(QStringLiteral("caelidor")));
    MainWindow f;
    QVERIFY(control<QMenu>(f, "portMenu")->actions().isEmpty());
    // The rest of start-up ran: rates, readout, mode.
    QCOMPARE(control<QPushButton>(f, "rateButton")->text(),
             QStringLiteral("5 : 16' arc/sec (64x)"));
    // The same speed as the caption: 16 arc minutes a second are 960 arc seconds, and 960 x 4 =
    // 3840, so rate() counts in quarters of an arc second.
    QCOMPARE(f.motion()->rate(), 3840);
    // The rate has two actions, one in the menu and one in the popup, and start-up must check
    // both.
    QVERIFY(action(f, "rate5")->isChecked() && action(f, "popupRate5")->isChecked());
    QVERIFY(control<QToolButton>(f, "horizontalButton")->isChecked() &&
            action(f, "horizontalAction")->isChecked());
    QCOMPARE(field(f, "azimuthDegrees")->text(), QStringLiteral("000"));
    QCOMPARE(field(f, "altitudeSign")->text(), QStringLiteral("+"));
    // The poll timer runs from start-up, connected or not; being active is no sign of an open
    // port.
    QVERIFY(f.mount()->pollTimer()->isActive());
    QVERIFY(!f.mount()->connected());
    QCOMPARE(f.mount()->port()->portNumber(), 1);
    // Connecting tries COM1, which has no device here.
    QTest::mouseClick(control<QToolButton>(f, "connectButton"), Qt::LeftButton);
    QCOMPARE(errors.messages, QStringList{"Unable to open com port: 2."});
}

void WindowTest::focusGoesToRateButtonOnActivation() {
    FormHarness h;
    QVERIFY(h.active);
    // Activation comes from the window system through the event loop, so the focus is waited for
    // rather than read at once.
    QTRY_COMPARE(QApplication::focusWidget(), control<QPushButton>(*h.form, "rateButton"));
    field(*h.form, "altitudeDegrees")->setFocus(Qt::MouseFocusReason);
    QCOMPARE(QApplication::focusWidget(), field(*h.form, "altitudeDegrees"));
    // Focus in a coordinate field puts the position into editing; the return to the window below
    // has to end that as well as move the focus.
    QVERIFY(h.form->position()->editing());
    // Away to another window and back.
    QWidget other;
    other.show();
    other.activateWindow();
    QTRY_VERIFY(other.isActiveWindow());
    h.form->activateWindow();
    QTRY_VERIFY(h.form->isActiveWindow());
    QTRY_COMPARE(QApplication::focusWidget(), control<QPushButton>(*h.form, "rateButton"));
    QVERIFY(!h.form->position()->editing());
    QVERIFY(h.form->mount()->pollTimer()->isActive());
}

// The icon, drawn at five sizes, waits for the first frame; then the title bar has it.
void WindowTest::iconSetOnceTheFirstFrameIsPainted() {
    setComDevices({});
    QTemporaryDir programFolder;
    setExePath(programFolder.filePath(QStringLiteral("caelidor")));
    MainWindow f;
    // Runs the event loop once before show(), so the next check proves that the icon waits for the
    // painting and not merely for pending events.
    QCoreApplication::processEvents();
    QVERIFY(f.windowIcon().availableSizes().isEmpty());
    f.show();
    QTRY_VERIFY(!f.windowIcon().availableSizes().isEmpty());
    const QList<QSize> sizes = f.windowIcon().availableSizes();
    for (int side : {16, 24, 32, 48, 64})
        QVERIFY2(sizes.contains(QSize(side, side)), qPrintable(QString::number(side)));
    // The program's picture: the night-blue tile's corner, not a default icon.
    const QImage small = f.windowIcon().pixmap(QSize(16, 16)).toImage();
    const QColor tile = small.pixelColor(2, 8);
    // Grey has equal red and blue and fails this; the margin of 40 leaves room for small
    // differences in how the icon is drawn.
    QVERIFY2(tile.blue() > tile.red() + 40, qPrintable(tile.name()));
}

void WindowTest::portListedConnectAndDisconnect() {
    FormHarness h;
    MainWindow& f = *h.form;
    QStringList ports;
    for (QAction* a : control<QMenu>(f, "portMenu")->actions())
        ports << a->text();
    QCOMPARE(ports, QStringList{"COM3"});
    QAction* com3 = h.portItem();
    QVERIFY(!com3->isChecked());
    // Choosing the port checks the item, renames the hint and sets the number in both the window
    // and the mount, but opens nothing.
    com3->trigger();
    QVERIFY(com3->isChecked());
    QCOMPARE(control<QToolButton>(f, "connectButton")->toolTip(),
             QStringLiteral("Connexion RS232 : COM3"));
    QCOMPARE(f.portNumber(), 3);
    QCOMPARE(f.mount()->port()->portNumber(), 3);
    QVERIFY(!f.mount()->connected()); // choosing does not connect

    // Four switches follow: on by the button, off and on by the menu item, off by the button.
    // After each one that is checked, the two controls must agree with the port.
    QTest::mouseClick(control<QToolButton>(f, "connectButton"), Qt::LeftButton);
    QVERIFY(f.mount()->connected());
    QVERIFY(control<QToolButton>(f, "connectButton")->isChecked() &&
            action(f, "connectAction")->isChecked());
    action(f, "connectAction")->trigger(); // the menu item toggles as well
    QVERIFY(!f.mount()->connected());
    QVERIFY(!control<QToolButton>(f, "connectButton")->isChecked() &&
            !action(f, "connectAction")->isChecked());
    action(f, "connectAction")->trigger();
    QVERIFY(f.mount()->connected());
    QVERIFY(control<QToolButton>(f, "connectButton")->isChecked() &&
            action(f, "connectAction")->isChecked());
    QTest::mouseClick(control<QToolButton>(f, "connectButton"), Qt::LeftButton);
    QVERIFY(!f.mount()->connected());
    QVERIFY(h.errors.messages.isEmpty());
}

void WindowTest::choosingAPortWhileConnectedDisconnects() {
    // Declared before the harness so that it is destroyed after it: the window may still hold this
    // device open when the test ends.
    HandControlPty second;
    FormHarness h;
    // Replaces the device list once the window is built. Its menu keeps the single COM3 item,
    // which is why COM4 is added by hand further down.
    setComDevices({{3, h.pty.slavePath()}, {4, second.slavePath()}});
    MainWindow& f = *h.form;
    QVERIFY(h.connectPort());
    QCOMPARE(h.pty.read(1), QByteArray("J")); // without a site, the alignment asked too
    // The already-checked item disconnects too.
    h.portItem()->trigger();
    QVERIFY(!f.mount()->connected());
    QVERIFY(!control<QToolButton>(f, "connectButton")->isChecked() &&
            !action(f, "connectAction")->isChecked());
    // The disconnection just tested closed the port; it has to be open again for the second case
    // to mean anything.
    QVERIFY(h.connectPort());
    // A port item that is not the connected one: COM4, created by hand as if listed.
    QAction* com4 = control<QMenu>(f, "portMenu")->addAction(QStringLiteral("COM4"));
    com4->setData(4);
    com4->setCheckable(true);
    // Joining COM3's group makes the two items exclusive, so checking COM4 unchecks COM3. The new
    // action has no connection of its own, so the window can learn of it only through the group or
    // the menu.
    h.portItem()->actionGroup()->addAction(com4);
    com4->trigger();
    QVERIFY(!f.mount()->connected());
    QVERIFY(!h.portItem()->isChecked() && com4->isChecked());
    QCOMPARE(control<QToolButton>(f, "connectButton")->toolTip(),
             QStringLiteral("Connexion RS232 : COM4"));
    QTest::mouseClick(control<QToolButton>(f, "connectButton"), Qt::LeftButton);
    QVERIFY(f.mount()->connected());
    // Being connected is not enough: the path shows that the port opened is the newly chosen one
    // and not COM3 again.
    QCOMPARE(f.mount()->port()->devicePath(), QString::fromLatin1(second.slavePath()));
    QVERIFY(h.errors.messages.isEmpty());
}

void WindowTest::failedConnectLeavesButtonDownAndSecondPressReleases() {
    FormHarness h;
    MainWindow& f = *h.form;
    // Emptied after the harness has built the window, so the COM3 item can still be chosen while
    // opening it must fail.
    setComDevices({}); // the device of COM3 is gone
    h.portItem()->trigger();
    QTest::mouseClick(control<QToolButton>(f, "connectButton"), Qt::LeftButton);
    QCOMPARE(h.errors.messages, QStringList{"Unable to open com port: 2."});
    // The one state where the controls disagree: the click has pressed the button, and the refusal
    // does not raise it again.
    QVERIFY(control<QToolButton>(f, "connectButton")
                ->isChecked()); // refused: down, not connected, menu unchecked
    QVERIFY(!action(f, "connectAction")->isChecked());
    QVERIFY(!f.mount()->connected());
    // Triggering an unchecked item would normally check it. Here it must end unchecked and with no
    // new message, so the press counts as a release and not as another attempt to connect.
    action(f, "connectAction")->trigger(); // the menu item releases it as well, silently
    QVERIFY(!control<QToolButton>(f, "connectButton")->isChecked() &&
            !action(f, "connectAction")->isChecked());
    QCOMPARE(h.errors.messages.size(), 1);
    // Refused again, then the button itself releases it.
    QTest::mouseClick(control<QToolButton>(f, "connectButton"), Qt::LeftButton);
    // The first of these two clicks is refused and adds the second message; this one only raises
    // the button, so the count stays at 2.
    QTest::mouseClick(control<QToolButton>(f, "connectButton"), Qt::LeftButton);
    QVERIFY(!control<QToolButton>(f, "connectButton")->isChecked());
    QCOMPARE(h.errors.messages.size(), 2);
}

void WindowTest::closingTheWindowClosesThePort() {
    FormHarness h;
    QVERIFY(h.connectPort());
    // Closing does not destroy the window, which the harness still owns, so its mount and timers
    // can be examined afterwards.
    h.form->close();
    QVERIFY(!h.form->mount()->connected());
    QVERIFY(!h.form->mount()->pollTimer()->isActive());
    QVERIFY(!journalClock(h.form.get())->isActive());
    // The device is free again.
    SerialPort other;
    other.setPortNumber(3);
    other.open();
    QVERIFY(other.isOpen());
}

void WindowTest::errorBoxTextAndSingleBox() {
    // The rule pinned here: a full stop is added when the last character sorts after '.', which is
    // 46. '2' is 50 and gets one; '-' is 45, '!' is 33 and '.' itself do not. Empty text stays
    // empty.
    QCOMPARE(errorBoxText("Unable to open com port: 2"),
             QStringLiteral("Unable to open com port: 2."));
    QCOMPARE(errorBoxText("Done."), QStringLiteral("Done."));
    QCOMPARE(errorBoxText("Why?"), QStringLiteral("Why?."));  // '?' sorts after '.'
    QCOMPARE(errorBoxText("Stop!"), QStringLiteral("Stop!")); // '!' sorts before '.'
    QCOMPARE(errorBoxText("a-"), QStringLiteral("a-"));
    QCOMPARE(errorBoxText(""), QString());

    // The real box: errors raised while one is open never stack a second box; they
    // follow, in order, once it closes.
    setErrorSink(nullptr);
    // Declared before the timer whose handler holds them by reference, so the timer is destroyed
    // first and cannot fire on dead variables.
    int mostVisible = 0;
    QStringList texts;
    QString title;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        int visible = 0;
        // Looks through all top-level windows and not just the active one, so a second box hidden
        // under the first would be counted too.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                ++visible;
                title = box->windowTitle();
                // Inside the handler a failed QCOMPARE returns from the handler only, but Qt Test
                // still records the failure.
                QCOMPARE(box->icon(), QMessageBox::Critical);
            }
        mostVisible = std::max(mostVisible, visible);
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // Raised just once, while no text has been noted. Without the condition each box seen
            // would bring another and the sequence would not end.
            if (texts.size() == 0) showError(QStringLiteral("second")); // while the first is up
            texts << box->text();
            box->accept();
        }
    });
    // A zero timer fires only once an event loop runs, so this error, although set up first,
    // arrives after "first" has been thrown. It comes well before the closer's first tick at 50
    // ms, hence its place ahead of "second".
    QTimer::singleShot(0, [] { guarded([] { throw PortIoError("Operation failed: ", 9); }); });
    closer.start(50);
    guarded([] { throw std::runtime_error("first"); });
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(mostVisible, 1);
    QCOMPARE(title, QStringLiteral("Caelidor"));
    QCOMPARE(texts, (QStringList{"first.", "Operation failed: 9.", "second."}));
}

// The test class is declared in a .cpp file, so its meta-object code must be included at the end
// for the slots to be found and the program to link.
QTEST_MAIN(WindowTest)
#include "test_window.moc"
