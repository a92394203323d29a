// The satellites' window on the real main window: satellites.txt beside the settings
// file, each row's age and next pass, sets added, replaced, refused and removed, the
// filter, the tracking settings. Expected passes are python3-skyfield's, worked out once:
//   ISS (25544, epoch 27004.5) from Paris (48.85 N, 2.35 E, 35 m) after 2027-01-05 12:00 UTC:
//     above 10 degrees it rises at 12:34:36, culminates at 53.0 degrees at 12:37:51;
//     above 30 degrees it rises at 12:36:31.
#include "tests/support/FormHarness.h"

#include "app/SatellitesWindow.h"
#include "app/SkySide.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QTreeWidget>

using namespace caelidor;

namespace {

const char* Iss1 = "1 25544U 98067A   27004.50000000  .00016717  00000-0  30571-3 0  9999";
const char* Iss2 = "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.50377579 38009";
// The same satellite's older and newer sets.
const char* IssOlder1 = "1 25544U 98067A   27003.50000000  .00016717  00000-0  30571-3 0  9998";
const char* IssNewer1 = "1 25544U 98067A   27005.25000000  .00016717  00000-0  30571-3 0  9992";
// Four and twelve days old at the test's clock.
const char* Old1 = "1 40001U 98067A   27001.50000000  .00016717  00000-0  30571-3 0  9991";
const char* Old2 = "2 40001  51.6416 247.4627 0006703 130.5360 325.0288 15.50377579 38004";
const char* Stale1 = "1 40002U 98067A   26358.50000000  .00016717  00000-0  30571-3 0  9996";
const char* Stale2 = "2 40002  51.6416 247.4627 0006703 130.5360 325.0288 15.50377579 38005";

QByteArray settings(const QByteArray& extra = QByteArray()) {
    return "[caelidor]\r\nLatitude=48.85\r\nLongitude=2.35\r\nElevation=35\r\n" + extra;
}

QByteArray set(const char* name, const char* l1, const char* l2) {
    return QByteArray(name) + '\n' + l1 + '\n' + l2 + '\n';
}

struct GivenClock {
    explicit GivenClock(const char* utc) { qputenv("CAELIDOR_UTC", utc); }
    ~GivenClock() { qunsetenv("CAELIDOR_UTC"); }
};

struct SatelliteHarness {
    explicit SatelliteHarness(const QByteArray& file, const QByteArray& extraSettings = {},
                              const char* utc = "2027-01-05T12:00:00")
        : clock(utc), h(3, settings(extraSettings)) {
        if (!file.isEmpty()) {
            QFile f(path());
            if (f.open(QIODevice::WriteOnly)) f.write(file);
        }
    }
    QString path() const { return h.programFolder.filePath(QStringLiteral("satellites.txt")); }
    QByteArray fileText() const {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(no file)");
    }
    // Connects; at the harness's noon the Sun is up, so the window asks "J" behind the
    // version. Left unanswered, it holds nothing back.
    bool connect() { return h.connectPort() && h.pty.read(1) == "J"; }
    SatellitesWindow* open() {
        QTest::keyClick(h.form->windowHandle(), Qt::Key_T, Qt::ControlModifier);
        return h.form->sky()->satellites();
    }
    GivenClock clock;
    FormHarness h;
};

QTreeWidget* list(SatellitesWindow* w) {
    return control<QTreeWidget>(w, "satelliteList");
}
QStringList column(SatellitesWindow* w, int c) {
    QStringList out;
    for (int r = 0; r < list(w)->topLevelItemCount(); ++r)
        out << list(w)->topLevelItem(r)->text(c);
    return out;
}
// A row's rise time ("dd/MM HH:mm:ss", 2027) as seconds since the epoch.
qint64 riseSeconds(const QString& text) {
    QDateTime t = QDateTime::fromString(text + QStringLiteral("/2027"),
                                        QStringLiteral("dd/MM HH:mm:ss/yyyy"));
    t.setTimeSpec(Qt::UTC);
    return t.isValid() ? t.toSecsSinceEpoch() : -1;
}
qint64 utcSeconds(const char* text) {
    QDateTime t = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    t.setTimeSpec(Qt::UTC);
    return t.toSecsSinceEpoch();
}

void key_(QWindow* w, int k) {
    key(w, QEvent::KeyPress, k);
    key(w, QEvent::KeyRelease, k);
}

} // namespace

class SatellitesTest : public QObject {
    Q_OBJECT
private slots:
    void menuItemFollowsTheFinder();
    void rowsShowAgeMarksAndTheNextPass();
    void minimumAltitudeSettingMovesTheRise();
    void trackSettingsReadWithDefaults_data();
    void trackSettingsReadWithDefaults();
    void pastedSetsAddAndReplaceByCatalogueNumber();
    void badChecksumRefusedWithItsLine();
    void fileAddedAndDeleteRemovesTheSelected();
    void typingFilters();
    void escapeMidPassGivesOneStop_data();
    void escapeMidPassGivesOneStop();
    void trackingRefusedInEquatorialModes_data();
    void trackingRefusedInEquatorialModes();
    void trackingNotAvailableBeforeOneSix();
    void passNotYetUpIsPlacedByAGoto();
    void lostLineEndsTrackingAndOwesTheStop();
    void placingGotoNearTheSunRefused();
    void passEndsWithTheStopAtSet();
    void passIntoTheSunConeStops();
};

void SatellitesTest::menuItemFollowsTheFinder() {
    SatelliteHarness s({});
    QMenu* menu = s.h.form->sky()->menu();
    const QList<QAction*> items = menu->actions();
    const qsizetype find = items.indexOf(action(*s.h.form, "findObjectAction"));
    QVERIFY(find >= 0);
    QAction* satellites = items.value(find + 1);
    QVERIFY(satellites);
    QCOMPARE(satellites->text(), QStringLiteral("Satellites…"));
    QCOMPARE(satellites->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));
    SatellitesWindow* w = s.open();
    QVERIFY(w && w->isVisible());
    QVERIFY(w->isWindow());
    QCOMPARE(list(w)->topLevelItemCount(), 0);
    QVERIFY(!control<QLabel>(w, "satellitesStatus")->text().isEmpty());
}

void SatellitesTest::rowsShowAgeMarksAndTheNextPass() {
    SatelliteHarness s(set("ISS (ZARYA)", Iss1, Iss2) + set("OLD", Old1, Old2) +
                       set("STALE", Stale1, Stale2));
    SatellitesWindow* w = s.open();
    QCOMPARE(column(w, 0), (QStringList{"ISS (ZARYA)", "OLD", "STALE"}));
    QCOMPARE(column(w, 1), (QStringList{"1.0 j", "4.0 j — ancien", "12.0 j — périmé"}));
    const QString rise = column(w, 2).value(0);
    QVERIFY2(std::abs(riseSeconds(rise) - utcSeconds("2027-01-05T12:34:36")) <= 2,
             qPrintable(rise));
    QCOMPARE(column(w, 3).value(0), QStringLiteral("53°"));
    // Midday in Paris: not in a dark sky.
    QCOMPARE(column(w, 4).value(0), QStringLiteral("non"));
    QCOMPARE(column(w, 5).value(0), QStringLiteral("oui"));
}

void SatellitesTest::minimumAltitudeSettingMovesTheRise() {
    SatelliteHarness s(set("ISS (ZARYA)", Iss1, Iss2), "TrackMinAltitude=30\r\n");
    SatellitesWindow* w = s.open();
    const QString rise = column(w, 2).value(0);
    QVERIFY2(std::abs(riseSeconds(rise) - utcSeconds("2027-01-05T12:36:31")) <= 2,
             qPrintable(rise));
}

void SatellitesTest::trackSettingsReadWithDefaults_data() {
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("accel");
    QTest::addColumn<double>("altitude");
    QTest::newRow("none") << QByteArray() << 4.5 << 3.0 << 10.0;
    QTest::newRow("given") << QByteArray(
                                  "TrackMaxRate=2.5\r\nTrackAccel=1.5\r\nTrackMinAltitude=20\r\n")
                           << 2.5 << 1.5 << 20.0;
    QTest::newRow("unusable")
        << QByteArray("TrackMaxRate=fast\r\nTrackAccel=-1\r\nTrackMinAltitude=95\r\n") << 4.5 << 3.0
        << 10.0;
    // Past the fastest slew the frame can ask for.
    QTest::newRow("too fast") << QByteArray("TrackMaxRate=9\r\n") << 4.5 << 3.0 << 10.0;
}

void SatellitesTest::trackSettingsReadWithDefaults() {
    QFETCH(QByteArray, keys);
    QFETCH(double, rate);
    QFETCH(double, accel);
    QFETCH(double, altitude);
    SatelliteHarness s({}, keys);
    SatellitesWindow* w = s.open();
    QCOMPARE(w->trackSettings().maxRateDegPerS, rate);
    QCOMPARE(w->trackSettings().accelDegPerS2, accel);
    QCOMPARE(w->trackSettings().minAltitudeDeg, altitude);
}

void SatellitesTest::pastedSetsAddAndReplaceByCatalogueNumber() {
    SatelliteHarness s(set("ISS (ZARYA)", Iss1, Iss2));
    SatellitesWindow* w = s.open();
    // An older set of the same satellite leaves the file as it was; a new one is added.
    QGuiApplication::clipboard()->setText(
        QString::fromLatin1(set("ISS OLD", IssOlder1, Iss2) + set("OLD", Old1, Old2)));
    QTest::mouseClick(control<QPushButton>(w, "pasteSatellites"), Qt::LeftButton);
    QCOMPARE(s.h.errors.messages, QStringList());
    QCOMPARE(s.fileText(), set("ISS (ZARYA)", Iss1, Iss2) + set("OLD", Old1, Old2));
    // A newer one replaces it in its place.
    QGuiApplication::clipboard()->setText(QString::fromLatin1(set("ISS NEW", IssNewer1, Iss2)));
    QTest::mouseClick(control<QPushButton>(w, "pasteSatellites"), Qt::LeftButton);
    QCOMPARE(s.fileText(), set("ISS NEW", IssNewer1, Iss2) + set("OLD", Old1, Old2));
    QCOMPARE(column(w, 0), (QStringList{"ISS NEW", "OLD"}));
    // Six hours and the few milliseconds the clock has run since.
    QCOMPARE(column(w, 1).value(0), QStringLiteral("0.3 j"));
    // Nothing is left beside it: the file was renamed over.
    QCOMPARE(QDir(s.h.programFolder.path()).entryList({"satellites*"}, QDir::Files),
             QStringList{"satellites.txt"});
}

void SatellitesTest::badChecksumRefusedWithItsLine() {
    SatelliteHarness s(set("ISS (ZARYA)", Iss1, Iss2));
    SatellitesWindow* w = s.open();
    QByteArray broken = QByteArray(Old2);
    broken[broken.size() - 1] = '5'; // its check digit is 4
    QGuiApplication::clipboard()->setText(QString::fromLatin1(
        "# a comment\n\n" + set("OLD", Old1, broken) + set("STALE", Stale1, Stale2)));
    QTest::mouseClick(control<QPushButton>(w, "pasteSatellites"), Qt::LeftButton);
    QCOMPARE(s.h.errors.messages.size(), 1);
    QVERIFY2(s.h.errors.messages[0].contains(
                 QStringLiteral("ligne 5 : la somme de contrôle est fausse")),
             qPrintable(s.h.errors.messages[0]));
    // The good set of the first text went in, the refused one never.
    QCOMPARE(s.fileText(), set("ISS (ZARYA)", Iss1, Iss2) + set("STALE", Stale1, Stale2));
}

void SatellitesTest::fileAddedAndDeleteRemovesTheSelected() {
    SatelliteHarness s({});
    SatellitesWindow* w = s.open();
    const QString added = s.h.programFolder.filePath(QStringLiteral("new.tle"));
    {
        QFile f(added);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(set("ISS (ZARYA)", Iss1, Iss2).replace("\n", "\r\n") + set("OLD", Old1, Old2));
    }
    w->addFile(added);
    QCOMPARE(column(w, 0), (QStringList{"ISS (ZARYA)", "OLD"}));
    list(w)->setCurrentItem(list(w)->topLevelItem(0));
    list(w)->setFocus();
    QTest::keyClick(list(w), Qt::Key_Delete);
    QCOMPARE(column(w, 0), QStringList{"OLD"});
    QCOMPARE(s.fileText(), set("OLD", Old1, Old2));
    // Read again at the next opening.
    w->close();
    w = s.open();
    QCOMPARE(column(w, 0), QStringList{"OLD"});
}

void SatellitesTest::typingFilters() {
    SatelliteHarness s(set("ISS (ZARYA)", Iss1, Iss2) + set("OLD", Old1, Old2) +
                       set("STALE", Stale1, Stale2));
    SatellitesWindow* w = s.open();
    QLineEdit* filter = control<QLineEdit>(w, "satelliteFilter");
    QVERIFY(filter->hasFocus() || filter->isVisible());
    QTest::keyClicks(filter, QStringLiteral("iss"));
    QCOMPARE(column(w, 0), QStringList{"ISS (ZARYA)"});
    filter->clear();
    QTest::keyClicks(filter, QStringLiteral("4000"));
    QCOMPARE(column(w, 0), (QStringList{"OLD", "STALE"}));
    QTest::keyClicks(filter, QStringLiteral("9"));
    QCOMPARE(list(w)->topLevelItemCount(), 0);
    QVERIFY(control<QLabel>(w, "satellitesStatus")->text().contains(QStringLiteral("40009")));
}

namespace {

QByteArray commands(FormHarness& h) {
    bool fenced = false;
    const QByteArray all = h.writtenSoFar(&fenced);
    return fenced ? withoutRequests(all) : QByteArray("(the fence did not come back)");
}

// Ctrl+T, "iss", Enter, as a user does.
SatellitesWindow* trackIss(SatelliteHarness& s) {
    SatellitesWindow* w = s.open();
    QLineEdit* filter = control<QLineEdit>(w, "satelliteFilter");
    QTest::keyClicks(filter, QStringLiteral("iss"));
    QTest::keyClick(filter, Qt::Key_Return);
    return w;
}

// The P frames in a run of frames: (axis, direction) of each.
QList<QPair<int, int>> slewFrames(const QByteArray& frames) {
    QList<QPair<int, int>> out;
    for (qsizetype i = 0; i + 8 <= frames.size(); ++i)
        if (frames[i] == 'P' && frames[i + 1] == 3) {
            out << qMakePair(int(quint8(frames[i + 2])), int(quint8(frames[i + 3])));
            i += 7;
        }
    return out;
}

// The T frames in a run of frames, walked frame by frame (a rate's bytes may read "T").
int stopFrames(const QByteArray& frames) {
    int stops = 0;
    for (qsizetype i = 0; i < frames.size();) {
        const char c = frames[i];
        stops += c == 'T';
        i += c == 'P' ? 8 : c == 'T' ? 2 : c == 'B' ? 10 : 1;
    }
    return stops;
}

} // namespace

// 12:37:00, the ISS at 46 degrees south-west of Paris and climbing: tracking starts at
// once, a polled place brings one variable-rate frame per axis, and the key stops it once.
void SatellitesTest::escapeMidPassGivesOneStop_data() {
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("key");
    QTest::newRow("Escape, satellites' window") << "satellites" << int(Qt::Key_Escape);
    QTest::newRow("End, satellites' window") << "satellites" << int(Qt::Key_End);
    QTest::newRow("arrow, satellites' window") << "satellites" << int(Qt::Key_Left);
    QTest::newRow("Escape, main window") << "main" << int(Qt::Key_Escape);
    QTest::newRow("arrow, main window") << "main" << int(Qt::Key_Up);
    QTest::newRow("stop button") << "stop" << 0;
    QTest::newRow("closing the satellites' window") << "close" << 0;
}

void SatellitesTest::escapeMidPassGivesOneStop() {
    QFETCH(QString, where);
    QFETCH(int, key);
    SatelliteHarness s(set("ISS (ZARYA)", Iss1, Iss2), {}, "2027-01-05T12:37:00");
    QVERIFY(s.connect());
    SatellitesWindow* w = trackIss(s);
    QCOMPARE(s.h.errors.messages, QStringList());
    QVERIFY(s.h.form->mount()->tracking());
    // The tracking's poll asks for the place five times a second: two requests in 0.4 s,
    // the second after the first went unanswered for a second at most.
    QVERIFY(s.h.pty.read(1) == "Z");
    QVERIFY(s.h.pty.write("4000,2000#")); // azimuth 90, altitude 45
    QTRY_COMPARE(s.h.form->mount()->trackingState().polls, 1);
    const QByteArray first = commands(s.h);
    QCOMPARE(slewFrames(first).size(), 2);
    QCOMPARE(slewFrames(first)[0].first, 16);
    QCOMPARE(slewFrames(first)[1].first, 17);
    // From azimuth 90 the satellite (near 220) is the short way round: positive azimuth.
    QCOMPARE(slewFrames(first)[0].second, 6);
    QVERIFY(control<QLabel>(w, "trackStatus")->text().contains(QStringLiteral("écart")));

    // Neither the focus going back and forth nor a menu stop it.
    s.h.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(s.h.form.get()));
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    QVERIFY(s.h.form->mount()->tracking());
    QCOMPARE(commands(s.h), QByteArray());

    if (where == "satellites") {
        QTest::keyClick(control<QLineEdit>(w, "satelliteFilter"), Qt::Key(key));
    } else if (where == "main") {
        s.h.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(s.h.form.get()));
        key_(s.h.form->windowHandle(), key);
    } else if (where == "stop") {
        QTest::mouseClick(control<QPushButton>(w, "stopTracking"), Qt::LeftButton);
    } else {
        w->close();
    }
    QVERIFY(!s.h.form->mount()->tracking());
    const QByteArray after = commands(s.h);
    QCOMPARE(after, QByteArray("T\x01", 2));
    QVERIFY(control<QLabel>(w, "trackStatus")->text().contains(QStringLiteral("arrêté")));
    // Another answer reaches no law.
    QVERIFY(s.h.pty.write("4100,2000#"));
    QCOMPARE(commands(s.h), QByteArray());
}

void SatellitesTest::trackingRefusedInEquatorialModes_data() {
    QTest::addColumn<QByteArray>("mode");
    QTest::newRow("AQ North") << QByteArray("trackNorth");
    QTest::newRow("AQ South") << QByteArray("trackSouth");
}

void SatellitesTest::trackingRefusedInEquatorialModes() {
    QFETCH(QByteArray, mode);
    SatelliteHarness s(set("ISS (ZARYA)", Iss1, Iss2));
    QVERIFY(s.connect());
    action(*s.h.form, mode)->trigger();
    QCOMPARE(commands(s.h).left(1), QByteArray("T"));
    trackIss(s);
    QVERIFY(!s.h.form->mount()->tracking());
    QCOMPARE(s.h.errors.messages.size(), 1);
    QVERIFY2(s.h.errors.messages[0].contains(QStringLiteral("les mouvements entraînent les axes "
                                                            "polaires")),
             qPrintable(s.h.errors.messages[0]));
    QCOMPARE(commands(s.h), QByteArray());
}

void SatellitesTest::trackingNotAvailableBeforeOneSix() {
    SatelliteHarness s(set("ISS (ZARYA)", Iss1, Iss2));
    QVERIFY(s.connect());
    QVERIFY(s.h.pty.write(QByteArray("\x01\x05#", 3)));
    QTRY_VERIFY(s.h.form->mount()->version().has_value());
    SatellitesWindow* w = trackIss(s);
    QVERIFY(control<QLabel>(w, "trackStatus")
                ->text()
                .startsWith(QStringLiteral("Suivi des satellites non disponible")));
    QVERIFY(!s.h.form->mount()->tracking());
    // Enter says it in a box too, after the window's word on the old version.
    QVERIFY(s.h.errors.messages.last().startsWith(
        QStringLiteral("Suivi des satellites non disponible")));
    QCOMPARE(commands(s.h), QByteArray());
}

// 12:00, the pass rising at 12:34:36: a GOTO to where it rises, then a countdown; the
// stop ends the wait.
void SatellitesTest::passNotYetUpIsPlacedByAGoto() {
    SatelliteHarness s(set("ISS (ZARYA)", Iss1, Iss2));
    QVERIFY(s.connect());
    SatellitesWindow* w = trackIss(s);
    QCOMPARE(s.h.errors.messages, QStringList());
    QVERIFY(s.h.form->mount()->tracking());
    const QByteArray goTo = commands(s.h);
    QCOMPARE(goTo.left(1), QByteArray("B"));
    QCOMPARE(goTo.size(), 10);
    QVERIFY(control<QLabel>(w, "trackStatus")->text().contains(QStringLiteral("dans 20")));
    QTest::keyClick(control<QLineEdit>(w, "satelliteFilter"), Qt::Key_Escape);
    QVERIFY(!s.h.form->mount()->tracking());
    QCOMPARE(commands(s.h), QByteArray("T\x01", 2));
}

// The line hangs up mid-pass: the mount may still slew at the last rates, so the next
// connection begins with the stop.
void SatellitesTest::lostLineEndsTrackingAndOwesTheStop() {
    SatelliteHarness s(set("ISS (ZARYA)", Iss1, Iss2), {}, "2027-01-05T12:37:00");
    QVERIFY(s.connect());
    SatellitesWindow* w = trackIss(s);
    QVERIFY(s.h.pty.read(1) == "Z");
    QVERIFY(s.h.pty.write("4000,2000#"));
    QTRY_COMPARE(s.h.form->mount()->trackingState().polls, 1);
    s.h.pty.hangUp();
    QTRY_VERIFY(!s.h.form->mount()->connected());
    QVERIFY(!s.h.form->mount()->tracking());
    QVERIFY(s.h.form->mount()->stopOwed());
    QVERIFY2(
        control<QLabel>(w, "trackStatus")->text().contains(QStringLiteral("liaison est perdue")),
        qPrintable(control<QLabel>(w, "trackStatus")->text()));
}

// 10:30, the pass rising at 11:00:51 at azimuth 149.5, altitude 10 (skyfield): the mount
// would wait there from now, and the Sun now stands at azimuth 159.43, altitude 16.01
// (python3-ephem, no refraction), 11.4 degrees away.
void SatellitesTest::placingGotoNearTheSunRefused() {
    SatelliteHarness s(set("ISS (ZARYA)", Iss1, Iss2), {}, "2027-01-05T10:30:00");
    QVERIFY(s.connect());
    trackIss(s);
    QVERIFY(!s.h.form->mount()->tracking());
    QCOMPARE(s.h.errors.messages.size(), 1);
    QVERIFY2(s.h.errors.messages[0].startsWith(QStringLiteral("GOTO refusé : la position envoyée "
                                                              "est à 11.4° du Soleil")),
             qPrintable(s.h.errors.messages[0]));
    QCOMPARE(commands(s.h), QByteArray());
}

// 12:41:03, five seconds before the pass sets below 10 degrees at 12:41:08 (skyfield): the
// tracking runs, every poll answered, until the stop at set, and nothing moves after it.
void SatellitesTest::passEndsWithTheStopAtSet() {
    SatelliteHarness s(set("ISS (ZARYA)", Iss1, Iss2), {}, "2027-01-05T12:41:03");
    QElapsedTimer sinceStart;
    sinceStart.start();
    QVERIFY(s.connect());
    SatellitesWindow* w = trackIss(s);
    QVERIFY(s.h.form->mount()->tracking());
    QByteArray all;
    while (s.h.form->mount()->tracking() && sinceStart.elapsed() < 15000) {
        const QByteArray came = s.h.pty.takeAtLeast(1, 300);
        all += came;
        for (char c : came)
            if (c == 'Z') QVERIFY(s.h.pty.write("5800,0800#")); // azimuth 123.75, altitude 11.25
    }
    const double endedAfter = sinceStart.elapsed() / 1000.0;
    QVERIFY(!s.h.form->mount()->tracking());
    QVERIFY2(endedAfter > 3.5 && endedAfter < 6.5, qPrintable(QString::number(endedAfter)));
    all += commands(s.h);
    const QByteArray frames = withoutRequests(all);
    QVERIFY(slewFrames(frames).size() >= 10);
    QVERIFY(frames.endsWith(QByteArray("T\x01", 2)));
    QCOMPARE(stopFrames(frames), 1);
    QVERIFY2(control<QLabel>(w, "trackStatus")->text().contains(QStringLiteral("fin du passage")),
             qPrintable(control<QLabel>(w, "trackStatus")->text()));
}

// 11:02:00, the ISS at azimuth 129.38, altitude 10.72 (skyfield), the Sun at 166.97, 17.53
// (python3-ephem). The mount reports itself 19 degrees beyond the Sun on the great circle
// from the satellite (186.93, 18.32): catching up leads into the cone, so the first
// answer brings the stop, not a rate frame.
void SatellitesTest::passIntoTheSunConeStops() {
    SatelliteHarness s(set("ISS (ZARYA)", Iss1, Iss2), {}, "2027-01-05T11:02:00");
    QVERIFY(s.connect());
    SatellitesWindow* w = trackIss(s);
    QVERIFY(s.h.form->mount()->tracking());
    QVERIFY(s.h.pty.read(1) == "Z");
    QVERIFY(s.h.pty.write("84EE,0D07#"));
    QTRY_VERIFY(!s.h.form->mount()->tracking());
    QCOMPARE(commands(s.h), QByteArray("T\x01", 2));
    QVERIFY2(control<QLabel>(w, "trackStatus")->text().contains(QStringLiteral("20° du Soleil")),
             qPrintable(control<QLabel>(w, "trackStatus")->text()));
    QTRY_COMPARE(s.h.errors.messages.size(), 1);
    QVERIFY(s.h.errors.messages[0].startsWith(QStringLiteral("Mouvement arrêté à 20° du Soleil")));
}

QTEST_MAIN(SatellitesTest)
#include "test_satellites.moc"
