// The finder and the Sun guard on the real window with a pseudo-terminal as the hand
// control, on a given clock and site. Expected places are python3-ephem's (libastro, which
// shares no code with ERFA), worked out once for these instants and written here:
//   Paris (48.85 N, 2.35 E, 35 m), 2027-06-21 12:00:00 UTC, 10 degC, 1010 hPa:
//     the Sun at azimuth 184.076, altitude 64.549; right ascension 89.905 (5h59m37s),
//     declination +23.436; its altitude changes by -0.0002 degrees a second.
//   2027-01-05 21:00:00 UTC: M 42 (83.81867, -5.38967, J2000) apparent of date R3BD9,FC2E.
#include "tests/support/FormHarness.h"

#include "app/FinderDialog.h"
#include "app/SkySide.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTreeWidget>

using namespace caelidor;

namespace {

const QByteArray Paris("[caelidor]\r\nLatitude=48.85\r\nLongitude=2.35\r\nElevation=35\r\n");
const QByteArray StopAltAz = bytes({0x54, 0x01});
QByteArray slew(unsigned char axis, unsigned char dir, unsigned char hi, unsigned char lo) {
    return bytes({0x50, 0x03, axis, dir, hi, lo, 0, 0});
}
void press(MainWindow& f, int k) {
    key(f.windowHandle(), QEvent::KeyPress, k);
}
void release(MainWindow& f, int k) {
    key(f.windowHandle(), QEvent::KeyRelease, k);
}

QByteArray commands(FormHarness& h) {
    bool fenced = false;
    const QByteArray all = h.writtenSoFar(&fenced);
    return fenced ? withoutRequests(all) : QByteArray("(the fence did not come back)");
}

// The clock starts where the test says, for the window made while it is in scope.
struct GivenClock {
    explicit GivenClock(const char* utc) { qputenv("CAELIDOR_UTC", utc); }
    ~GivenClock() { qunsetenv("CAELIDOR_UTC"); }
};

// The telescope reports this place (counts) to the poll; waits until the window has it.
bool reportPosition(FormHarness& h, const char* reply, TelescopeAngle axis1) {
    if (!h.pty.write(QByteArray(reply) + '#')) return false;
    return QTest::qWaitFor([&] { return h.form->position()->axis1() == axis1; }, 5000);
}

// Connects as a hand control of version 4.21 that is aligned: with the Sun up the window
// asks "J" behind the version.
bool connectAligned(FormHarness& h) {
    return h.connectPort() && h.pty.read(1) == "J" &&
           h.pty.write(QByteArray("\x04\x15#\x01#", 5)) &&
           QTest::qWaitFor([&] { return h.form->mount()->aligned() == std::optional(true); }, 5000);
}

FinderDialog* openFinder(MainWindow& f) {
    QTest::keyClick(f.windowHandle(), Qt::Key_F, Qt::ControlModifier);
    return f.sky()->finder();
}

} // namespace

class SunGuardTest : public QObject {
    Q_OBJECT
private slots:
    void gotoTenDegreesFromTheSunRefused();
    void slewHeldTowardsTheSunStopsAtTheEdge();
    void slewLeadingOutGoesSlewFurtherInDoesNot();
    void filterFittedLiftsTheGuard();
    void unalignedHandControlRefusesEveryGoto();
    void withoutASiteOnlyTheEquatorialGotoIsGuarded();
    void unalignedWithoutASiteRefusesTheEquatorialGoto();
    void handControlsSiteUsedAndNeverWritten();
    void finderSendsTheApparentPlaceOfDate();
    void finderRefusesWhatIsDownAndSaysWhatIsUnknown();
    void finderUnconnectedFailsAsTheGotoButton();
};

void SunGuardTest::gotoTenDegreesFromTheSunRefused() {
    GivenClock noon("2027-06-21T12:00:00");
    FormHarness h(3, Paris);
    MainWindow& f = *h.form;
    QVERIFY(connectAligned(h));
    QTest::mouseClick(control<QToolButton>(f, "equatorialButton"), Qt::LeftButton);
    const std::initializer_list<const char*> target = {
        "rightAscensionHours", "rightAscensionMinutes", "rightAscensionSeconds", "declinationSign",
        "declinationDegrees",  "declinationMinutes",    "declinationSeconds"};

    // 10 degrees south of the Sun: refused, nothing on the line.
    setFields(f, target, {"5", "59", "37", "+", "13", "26", "10"});
    QTest::mouseClick(control<QPushButton>(f, "gotoButton"), Qt::LeftButton);
    QCOMPARE(commands(h), QByteArray());
    QCOMPARE(h.errors.messages.size(), 1);
    QVERIFY2(h.errors.messages[0].startsWith(
                 QStringLiteral("GOTO refusé : la position demandée est à 10.0° du Soleil")),
             qPrintable(h.errors.messages[0]));

    // 30 degrees: sent as typed.
    setFields(f, target, {"5", "59", "37", "-", "6", "33", "50"});
    QTest::mouseClick(control<QPushButton>(f, "gotoButton"), Qt::LeftButton);
    QCOMPARE(commands(h).left(1), QByteArray("R"));
    QCOMPARE(h.errors.messages.size(), 1);

    // Typed 30 degrees off, but the offset brings what is sent to 10 degrees.
    setFields(f, target, {"5", "59", "37", "+", "53", "26", "10"});
    setOffset(f, &PositionPanel::Offsets::declination, 0x0E39); // 20 degrees
    QTest::mouseClick(control<QPushButton>(f, "gotoButton"), Qt::LeftButton);
    QCOMPARE(commands(h), QByteArray());
    QVERIFY2(h.errors.messages.value(1).startsWith(
                 QStringLiteral("GOTO refusé : la position envoyée est à 10.0° du Soleil")),
             qPrintable(h.errors.messages.value(1)));

    // Typed at 10 degrees, sent 35 away after the offset: the typed place is refused.
    setFields(f, target, {"5", "59", "37", "+", "13", "26", "10"});
    setOffset(f, &PositionPanel::Offsets::declination, 0x11C7); // 25 degrees
    QTest::mouseClick(control<QPushButton>(f, "gotoButton"), Qt::LeftButton);
    QCOMPARE(commands(h), QByteArray());
    QVERIFY2(h.errors.messages.value(2).startsWith(
                 QStringLiteral("GOTO refusé : la position demandée est à 10.0° du Soleil")),
             qPrintable(h.errors.messages.value(2)));
}

// 25 degrees below the Sun, rate 9 (4.5 degrees a second) up: the edge is 5 degrees away,
// 1.11 s. An entry field takes the focus at once, so no position comes meanwhile.
void SunGuardTest::slewHeldTowardsTheSunStopsAtTheEdge() {
    GivenClock noon("2027-06-21T12:00:00");
    FormHarness h(3, Paris);
    MainWindow& f = *h.form;
    QVERIFY(connectAligned(h));
    action(f, "rate9")->trigger();
    QVERIFY(reportPosition(h, "82E5,1C20", 0x82E5)); // azimuth 184.08, altitude 39.55
    QCOMPARE(commands(h), QByteArray());

    QElapsedTimer held;
    held.start();
    press(f, Qt::Key_Up);
    QTest::mouseClick(field(f, "azimuthDegrees"), Qt::LeftButton);
    QVERIFY(f.position()->editing());
    QVERIFY(!f.mount()->pollTimer()->isActive());
    bool stopped = false;
    const QByteArray frames = withoutRequests(h.pty.takeUntil(StopAltAz, 5000, &stopped));
    const qint64 elapsed = held.elapsed();
    QVERIFY2(stopped, "no stop came while the key was held");
    QCOMPARE(frames.toHex(' '), slew(17, 6, 0xFD, 0x20).toHex(' '));
    // 1111 ms by the geometry; the timer is precise, the rest is the event loop's delay
    // under a loaded machine.
    QVERIFY2(elapsed >= 1080 && elapsed <= 1600, qPrintable(QString::number(elapsed)));
    QTRY_COMPARE(h.errors.messages.size(), 1);
    QVERIFY(h.errors.messages[0].startsWith(QStringLiteral("Mouvement arrêté à 20° du Soleil")));
    QVERIFY(journalText(&f)->toPlainText().contains(QStringLiteral("Mouvement arrêté à 20°")));
    release(f, Qt::Key_Up);
    QCOMPARE(commands(h), StopAltAz);
}

// 15 degrees below the Sun, inside the cone: down leads out and goes, unstopped; up
// would go further in: nothing is sent, and the user is told once.
void SunGuardTest::slewLeadingOutGoesSlewFurtherInDoesNot() {
    GivenClock noon("2027-06-21T12:00:00");
    FormHarness h(3, Paris);
    MainWindow& f = *h.form;
    QVERIFY(connectAligned(h));
    action(f, "rate9")->trigger();
    QVERIFY(reportPosition(h, "82E5,233C", 0x82E5)); // altitude 49.55
    // Standing 15 degrees from the Sun is told at once, in a box and the journal.
    QTRY_COMPARE(h.errors.messages.size(), 1);
    QVERIFY2(h.errors.messages[0].startsWith(QStringLiteral("Attention : le Soleil est à 15.0°")),
             qPrintable(h.errors.messages[0]));
    QVERIFY(journalText(&f)->toPlainText().contains(QStringLiteral("Attention : le Soleil")));
    QVERIFY(reportPosition(h, "82E5,233D", 0x82E5));
    QCOMPARE(h.errors.messages.size(), 1); // once, not at every poll

    press(f, Qt::Key_Down);
    QCOMPARE(commands(h).toHex(' '), slew(17, 7, 0xFD, 0x20).toHex(' '));
    // Leading out: not stopped until it would come round again, 330 degrees on.
    QVERIFY(!f.mount()->sunStopArmed() || f.mount()->sunStopRemainingMs() > 70000);
    release(f, Qt::Key_Down);
    QCOMPARE(commands(h), StopAltAz);
    QCOMPARE(h.errors.messages.size(), 1);

    press(f, Qt::Key_Up);
    QCOMPARE(commands(h), QByteArray());
    QCOMPARE(h.errors.messages.size(), 2);
    QVERIFY(h.errors.messages[1].startsWith(QStringLiteral("Mouvement refusé")));
    release(f, Qt::Key_Up);
    commands(h);
    press(f, Qt::Key_Up);
    QCOMPARE(commands(h), QByteArray());
    QCOMPARE(h.errors.messages.size(), 2); // once per approach
    release(f, Qt::Key_Up);
}

void SunGuardTest::filterFittedLiftsTheGuard() {
    GivenClock noon("2027-06-21T12:00:00");
    FormHarness h(3, Paris);
    MainWindow& f = *h.form;
    QVERIFY(connectAligned(h));
    QTimer::singleShot(0, [] {
        QTRY_VERIFY(QApplication::activeModalWidget());
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box) box->button(QMessageBox::Yes)->click();
    });
    f.sky()->solarFilterAction()->trigger();
    QVERIFY(f.mount()->solarFilterFitted());
    QTest::mouseClick(control<QToolButton>(f, "equatorialButton"), Qt::LeftButton);
    setFields(f,
              {"rightAscensionHours", "rightAscensionMinutes", "rightAscensionSeconds",
               "declinationSign", "declinationDegrees", "declinationMinutes", "declinationSeconds"},
              {"5", "59", "37", "+", "23", "26", "0"});
    QTest::mouseClick(control<QPushButton>(f, "gotoButton"), Qt::LeftButton);
    QCOMPARE(commands(h).left(1), QByteArray("R"));
    QVERIFY(h.errors.messages.isEmpty());
    QVERIFY(journalText(&f)->toPlainText().contains(
        QStringLiteral("GOTO (filtre solaire monté : la protection contre le Soleil est levée)")));
}

// With the Sun up the hand control is asked "J" behind its version; "not aligned" (a NUL
// and '#') refuses every GOTO, far from the Sun too, and leaves manual slews alone.
void SunGuardTest::unalignedHandControlRefusesEveryGoto() {
    GivenClock noon("2027-06-21T12:00:00");
    FormHarness h(3, Paris);
    MainWindow& f = *h.form;
    QVERIFY(h.connectPort());
    QCOMPARE(h.pty.read(1), QByteArray("J"));
    QVERIFY(h.pty.write(QByteArray("\x04\x15#", 3)));
    QVERIFY(h.pty.write(QByteArray("\x00#", 2)));
    QTRY_VERIFY(f.mount()->aligned().has_value());
    QCOMPARE(*f.mount()->aligned(), false);
    QTest::mouseClick(control<QToolButton>(f, "equatorialButton"), Qt::LeftButton);
    setFields(f,
              {"rightAscensionHours", "rightAscensionMinutes", "rightAscensionSeconds",
               "declinationSign", "declinationDegrees", "declinationMinutes", "declinationSeconds"},
              {"18", "0", "0", "-", "23", "0", "0"}); // opposite the Sun
    QTest::mouseClick(control<QPushButton>(f, "gotoButton"), Qt::LeftButton);
    QCOMPARE(commands(h), QByteArray());
    QCOMPARE(h.errors.messages.size(), 1);
    QVERIFY2(h.errors.messages[0].startsWith(
                 QStringLiteral("GOTO refusé : le boîtier de commande n'est pas aligné")),
             qPrintable(h.errors.messages[0]));
    action(f, "rate9")->trigger();
    press(f, Qt::Key_Up);
    QCOMPARE(commands(h).toHex(' '), slew(17, 6, 0xFD, 0x20).toHex(' '));
    QVERIFY(!f.mount()->sunStopArmed());
    release(f, Qt::Key_Up);
    QCOMPARE(commands(h), StopAltAz);

    // An aligned one answers 1: the same GOTO goes.
    QTest::mouseClick(control<QToolButton>(f, "connectButton"), Qt::LeftButton);
    QVERIFY(h.connectPort());
    QCOMPARE(h.pty.read(1), QByteArray("J"));
    QVERIFY(h.pty.write(QByteArray("\x04\x15#\x01#", 5)));
    QTRY_VERIFY(f.mount()->aligned() == std::optional<bool>(true));
    QTest::mouseClick(control<QPushButton>(f, "gotoButton"), Qt::LeftButton);
    QCOMPARE(commands(h).left(1), QByteArray("R"));
    QCOMPARE(h.errors.messages.size(), 1);
}

// No site: the Sun's right ascension and declination are known, its azimuth is not.
void SunGuardTest::withoutASiteOnlyTheEquatorialGotoIsGuarded() {
    GivenClock noon("2027-06-21T12:00:00");
    FormHarness h(3);
    MainWindow& f = *h.form;
    QVERIFY(connectAligned(h));
    QTest::mouseClick(control<QToolButton>(f, "equatorialButton"), Qt::LeftButton);
    setFields(f,
              {"rightAscensionHours", "rightAscensionMinutes", "rightAscensionSeconds",
               "declinationSign", "declinationDegrees", "declinationMinutes", "declinationSeconds"},
              {"5", "59", "37", "+", "13", "26", "10"});
    QTest::mouseClick(control<QPushButton>(f, "gotoButton"), Qt::LeftButton);
    QCOMPARE(commands(h), QByteArray());
    QCOMPARE(h.errors.messages.size(), 1);
    QVERIFY2(h.errors.messages[0].contains(QStringLiteral(
                 "Sans lieu d'observation, les GOTO « Azm / Alt » ne sont pas protégés")),
             qPrintable(h.errors.messages[0]));
    // Where the Sun stands at noon in Paris, typed as azimuth and altitude: not judged.
    QTest::mouseClick(control<QToolButton>(f, "horizontalButton"), Qt::LeftButton);
    setFields(f,
              {"azimuthDegrees", "azimuthMinutes", "azimuthSeconds", "altitudeSign",
               "altitudeDegrees", "altitudeMinutes", "altitudeSeconds"},
              {"184", "0", "0", "+", "64", "30", "0"});
    QTest::mouseClick(control<QPushButton>(f, "gotoButton"), Qt::LeftButton);
    QCOMPARE(commands(h).left(1), QByteArray("B"));
    QCOMPARE(h.errors.messages.size(), 1);
}

// No site: whether the Sun is up cannot be told, even at night in Paris, so the hand
// control is asked "J" all the same; not aligned, an "AD / Dec" GOTO opposite the Sun is
// refused, as the Sun's right ascension and declination are guarded without a site.
void SunGuardTest::unalignedWithoutASiteRefusesTheEquatorialGoto() {
    GivenClock evening("2027-01-05T21:00:00");
    FormHarness h(3);
    MainWindow& f = *h.form;
    QVERIFY(h.connectPort());
    QCOMPARE(h.pty.read(1), QByteArray("J"));
    QVERIFY(h.pty.write(QByteArray("\x04\x15#", 3)));
    QVERIFY(h.pty.write(QByteArray("\x00#", 2)));
    QTRY_VERIFY(f.mount()->aligned().has_value());
    QCOMPARE(*f.mount()->aligned(), false);
    QTest::mouseClick(control<QToolButton>(f, "equatorialButton"), Qt::LeftButton);
    setFields(f,
              {"rightAscensionHours", "rightAscensionMinutes", "rightAscensionSeconds",
               "declinationSign", "declinationDegrees", "declinationMinutes", "declinationSeconds"},
              {"7", "0", "0", "+", "22", "0", "0"}); // opposite the Sun (19h05m, -22.6)
    QTest::mouseClick(control<QPushButton>(f, "gotoButton"), Qt::LeftButton);
    QCOMPARE(commands(h), QByteArray());
    QCOMPARE(h.errors.messages.size(), 1);
    QVERIFY2(h.errors.messages[0].startsWith(
                 QStringLiteral("GOTO refusé : le boîtier de commande n'est pas aligné")),
             qPrintable(h.errors.messages[0]));
}

// No site in the settings: the finder asks the hand control ("w") and shows its site as
// such; nothing goes back to the hand control or into the file.
void SunGuardTest::handControlsSiteUsedAndNeverWritten() {
    GivenClock evening("2027-01-05T21:00:00");
    FormHarness h(3);
    MainWindow& f = *h.form;
    QVERIFY(h.connectPort());
    QVERIFY(h.pty.write(QByteArray("\x04\x15#", 3)));
    QTRY_VERIFY(f.mount()->version().has_value());
    FinderDialog* finder = openFinder(f);
    QVERIFY(finder);
    QVERIFY(
        control<QLabel>(finder, "finderHeader")->text().startsWith(QStringLiteral("Lieu inconnu")));
    bool asked = false;
    h.pty.takeUntil("w", 3000, &asked);
    QVERIFY(asked);
    // 48 51' 00" N, 2 21' 08" E: its NULs are part of the answer.
    QVERIFY(h.pty.write(QByteArray("\x30\x33\x00\x00\x02\x15\x08\x00#", 9)));
    QTRY_VERIFY(f.sky()->site().has_value());
    QVERIFY(f.sky()->siteFromHandControl());
    QTRY_COMPARE(control<QLabel>(finder, "finderHeader")->text().section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("Lieu : 48.8500° N, 2.3522° E, 0 m (du boîtier de commande)"));
    QVERIFY(control<QTreeWidget>(finder, "finderList")->topLevelItem(0)->text(3).startsWith('+'));
    f.close();
    QVERIFY(!h.pty.take().contains('W'));
    QFile ini(h.programFolder.filePath(QStringLiteral("caelidor.ini")));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QVERIFY(!ini.readAll().contains("atitude"));
}

void SunGuardTest::finderSendsTheApparentPlaceOfDate() {
    GivenClock evening("2027-01-05T21:00:00");
    FormHarness h(3, Paris);
    MainWindow& f = *h.form;
    QVERIFY(h.connectPort());
    QTest::mouseClick(control<QToolButton>(f, "equatorialButton"), Qt::LeftButton);
    setOffset(f, &PositionPanel::Offsets::rightAscension, 0x0010);
    setOffset(f, &PositionPanel::Offsets::declination, 0xFFFF);
    FinderDialog* finder = openFinder(f);
    QVERIFY(finder && finder->isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), control<QLineEdit>(finder, "finderQuery"));
    const QString header = control<QLabel>(finder, "finderHeader")->text();
    QVERIFY2(header.contains(QStringLiteral("Lieu : 48.8500° N, 2.3500° E, 35 m")) &&
                 header.contains(QStringLiteral("2027-01-05 21:00:0")) &&
                 header.contains(QStringLiteral("départ donné (--utc)")),
             qPrintable(header));
    QTest::keyClicks(control<QLineEdit>(finder, "finderQuery"), "m42");
    auto* list = control<QTreeWidget>(finder, "finderList");
    QVERIFY(list->topLevelItemCount() >= 1);
    QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("Nébuleuse d'Orion"));
    QTest::keyClick(control<QLineEdit>(finder, "finderQuery"), Qt::Key_Return);
    // Less the offsets: 3BD9 - 0010, FC2E - FFFF.
    QCOMPARE(commands(h), QByteArray("R3BC9,FC2F"));
    QVERIFY(!finder->isVisible());
    QCOMPARE(texts(f, {"rightAscensionHours", "rightAscensionMinutes", "declinationSign",
                       "declinationDegrees", "declinationMinutes"}),
             (QStringList{"05", "36", "-", "005", "22"}));
    const QStringList journal = journalText(&f)->toPlainText().split(QLatin1Char('\n'));
    QVERIFY2(
        journal.last().contains(QStringLiteral("GOTO Nébuleuse d'Orion (Nébuleuse) : AD 05h 36m ")),
        qPrintable(journal.last()));
    QVERIFY(h.errors.messages.isEmpty());
}

void SunGuardTest::finderRefusesWhatIsDownAndSaysWhatIsUnknown() {
    GivenClock evening("2027-01-05T21:00:00");
    FormHarness h(3, Paris);
    MainWindow& f = *h.form;
    QVERIFY(h.connectPort());
    FinderDialog* finder = openFinder(f);
    auto* query = control<QLineEdit>(finder, "finderQuery");
    auto* list = control<QTreeWidget>(finder, "finderList");
    QTest::keyClicks(query, "zzqx");
    QCOMPARE(list->topLevelItemCount(), 0);
    QCOMPARE(control<QLabel>(finder, "finderStatus")->text(),
             QStringLiteral("Aucun objet ne porte ce nom : « zzqx »"));
    QTest::keyClick(query, Qt::Key_Return);
    QCOMPARE(commands(h), QByteArray());

    query->clear();
    QTest::keyClicks(query, "achernar"); // -57 degrees: never up at Paris
    QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("Achernar"));
    QVERIFY(list->topLevelItem(0)->text(3).startsWith(QLatin1Char('-')));
    QCOMPARE(list->topLevelItem(0)->foreground(0).color(),
             finder->palette().color(QPalette::Disabled, QPalette::Text));
    QTest::keyClick(query, Qt::Key_Return);
    QCOMPARE(commands(h), QByteArray());
    QCOMPARE(h.errors.messages.size(), 1);
    QVERIFY2(h.errors.messages[0].startsWith(
                 QStringLiteral("GOTO refusé : Achernar est sous l'horizon")),
             qPrintable(h.errors.messages[0]));
    QVERIFY(finder->isVisible());

    // The empty field: what is up, brightest first.
    query->clear();
    QVERIFY(list->topLevelItemCount() > 20);
    double last = -100;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QString altitude = list->topLevelItem(i)->text(3);
        QVERIFY2(altitude.startsWith(QLatin1Char('+')), qPrintable(list->topLevelItem(i)->text(0)));
        const QString mag = list->topLevelItem(i)->text(2);
        if (mag.isEmpty()) continue;
        QVERIFY(mag.toDouble() >= last);
        last = mag.toDouble();
    }
}

void SunGuardTest::finderUnconnectedFailsAsTheGotoButton() {
    GivenClock evening("2027-01-05T21:00:00");
    FormHarness h(3, Paris);
    MainWindow& f = *h.form;
    QTest::mouseClick(control<QToolButton>(f, "equatorialButton"), Qt::LeftButton);
    QTest::mouseClick(control<QPushButton>(f, "gotoButton"), Qt::LeftButton);
    QCOMPARE(h.errors.messages.size(), 1);
    FinderDialog* finder = openFinder(f);
    QTest::keyClicks(control<QLineEdit>(finder, "finderQuery"), "m42");
    QTest::keyClick(control<QLineEdit>(finder, "finderQuery"), Qt::Key_Return);
    QCOMPARE(h.errors.messages.size(), 2);
    QCOMPARE(h.errors.messages[1], h.errors.messages[0]);
    QVERIFY(finder->isVisible());
    QVERIFY(!journalText(&f)->toPlainText().contains(QStringLiteral("GOTO")));
}

QTEST_MAIN(SunGuardTest)
#include "test_sun_guard.moc"
