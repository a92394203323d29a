// The real window against the real simulator process, as a user runs it without a telescope.
#include "tests/support/FormHarness.h"
#include "tests/support/SimulatorProcess.h"

#include "platform/Lamp.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>

using namespace caelidor;

namespace {

// Counts per degree and per second of arc.
constexpr double CountsPerDegree = 65536.0 / 360.0;

int countOf(double degrees) {
    return int(std::lround(degrees * CountsPerDegree)) & 0xFFFF;
}

// Signed distance between two counts, the short way round.
int countDiff(int a, int b) {
    return std::int16_t(std::uint16_t(a - b));
}

// A count as the test types it: hours (or degrees) as whole, minutes, seconds, truncated.
struct Typed {
    int whole, minutes, seconds;
};
Typed typedOf(double units) {
    const int totalSeconds = int(units * 3600);
    return {totalSeconds / 3600, totalSeconds / 60 % 60, totalSeconds % 60};
}

// Starts the simulator on the link; false if it did not print its terminal.
std::unique_ptr<SimulatorProcess> startSimulator(const QString& link,
                                                 const std::vector<std::string>& args) {
    std::vector<std::string> all{"--link", link.toStdString()};
    all.insert(all.end(), args.begin(), args.end());
    auto sim = std::make_unique<SimulatorProcess>(all);
    if (sim->firstLine().empty()) sim.reset();
    return sim;
}

} // namespace

class EndToEndTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void readoutMatchesTheSimulator();
    void gotoConvergesInBothModes();
    void heldArrowMovesByRateTimesTime();
    void trackingKeepsTheEquatorialReadoutStill();
    void hangUpGivesOneErrorAndReconnectWorks();
    void finderSendsTheOraclesPlaceToTheSimulator();
    void finderSendsTheOraclesObservedPlaceInAzmAlt();

private:
    // Starts the simulator on the COM1 link and the window with COM1 connected, from a
    // settings file's text when one is given.
    bool start(const std::vector<std::string>& simArgs, const QByteArray& settings = {});
    void waitForNewReplies(int count = 2);

    QTemporaryDir dir;
    QString link;
    std::unique_ptr<SimulatorProcess> sim;
    std::unique_ptr<FormHarness> h;
};

void EndToEndTest::initTestCase() {
    if (SimulatorProcess::executable().empty())
        QSKIP("CAELIDOR_SIM does not name the caelidor-sim executable (ctest sets it)");
}

void EndToEndTest::init() {
    link = dir.filePath(QStringLiteral("hand-control"));
}

void EndToEndTest::cleanup() {
    h.reset();
    sim.reset();
}

bool EndToEndTest::start(const std::vector<std::string>& simArgs, const QByteArray& settings) {
    sim = startSimulator(link, simArgs);
    if (!sim) return false;
    h.reset();
    h = std::make_unique<FormHarness>(3, settings);
    setComDevices({{1, link.toUtf8()}});
    h->form->mount()->port()->setPortNumber(1);
    QTest::mouseClick(control<QToolButton>(*h->form, "connectButton"), Qt::LeftButton);
    return h->form->mount()->connected();
}

// Lets the poll bring fresh positions: count poll ticks, then wait for the whole answer to
// the last (it may come in pieces: the assembler is back at a reply's start).
void EndToEndTest::waitForNewReplies(int count) {
    MainWindow& f = *h->form;
    QSignalSpy ticks(f.mount()->pollTimer(), &QTimer::timeout);
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= count, 1000 * count);
    QSignalSpy replies(f.mount()->port(), &SerialPort::received);
    QVERIFY(replies.wait(1000));
    QTRY_COMPARE_WITH_TIMEOUT(f.mount()->replies().count(), 0, 1000);
}

void EndToEndTest::readoutMatchesTheSimulator() {
    QVERIFY(start({"--azm", "100.5", "--alt", "-12.25", "--track", "0"}));
    MainWindow& f = *h->form;
    QTRY_VERIFY_WITH_TIMEOUT(f.position()->axis1() != 0, 3000);
    QVERIFY(std::abs(countDiff(f.position()->axis1(), countOf(100.5))) <= 1);
    QVERIFY(std::abs(countDiff(f.position()->axis2(), countOf(360 - 12.25))) <= 1);
    // 100°30' and -12°15' as the readout shows them: 100 29 xx / - 012 15 xx (truncation).
    QCOMPARE(field(f, "azimuthDegrees")->text(), QStringLiteral("100"));
    QVERIFY(field(f, "azimuthMinutes")->text() == "29" ||
            field(f, "azimuthMinutes")->text() == "30");
    QCOMPARE(field(f, "altitudeSign")->text(), QStringLiteral("-"));
    QCOMPARE(field(f, "altitudeDegrees")->text(), QStringLiteral("012"));
    QVERIFY(field(f, "altitudeMinutes")->text() == "14" ||
            field(f, "altitudeMinutes")->text() == "15");
    QVERIFY(h->errors.messages.isEmpty());
}

void EndToEndTest::gotoConvergesInBothModes() {
    QVERIFY(start({"--azm", "90", "--alt", "20", "--track", "1", "--goto-speed", "30"}));
    MainWindow& f = *h->form;
    QTRY_VERIFY_WITH_TIMEOUT(f.position()->axis1() != 0, 3000);
    setFields(f,
              {"azimuthDegrees", "azimuthMinutes", "azimuthSeconds", "altitudeSign",
               "altitudeDegrees", "altitudeMinutes", "altitudeSeconds"},
              {"120", "30", "00", "+", "35", "15", "00"});
    QTest::mouseClick(field(f, "altitudeSeconds"), Qt::LeftButton);
    QTest::keyClick(f.windowHandle(), Qt::Key_Return);
    // 120.5 and 35.25 degrees in 65536ths of a turn.
    const int azm = 21936, alt = 6417;
    // Tracking moves the axes a little once there: allow the sky's drift of a few counts.
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(countDiff(f.position()->axis1(), azm)) <= 3 &&
                                 std::abs(countDiff(f.position()->axis2(), alt)) <= 3,
                             10000);

    // Equatorial: the readout in right ascension and declination reaches the typed target
    // and stays there while the mount tracks.
    QTest::mouseClick(control<QToolButton>(f, "equatorialButton"), Qt::LeftButton);
    waitForNewReplies();
    // A target near the current position, so it is above the horizon (where the sky stands
    // depends on the time of day), typed as a user would.
    const int ra = std::uint16_t(f.position()->axis1() + 200),
              dec = std::uint16_t(f.position()->axis2() - 300);
    const Typed raTyped = typedOf(ra * 24.0 / 65536);
    const bool south = dec > 0x8000;
    const Typed decTyped = typedOf((south ? 65536 - dec : dec) * 360.0 / 65536);
    const auto text = [](int n) { return QString::number(n); };
    setFields(f,
              {"rightAscensionHours", "rightAscensionMinutes", "rightAscensionSeconds",
               "declinationSign", "declinationDegrees", "declinationMinutes", "declinationSeconds"},
              {text(raTyped.whole), text(raTyped.minutes), text(raTyped.seconds),
               QString(south ? "-" : "+"), text(decTyped.whole), text(decTyped.minutes),
               text(decTyped.seconds)});
    QTest::mouseClick(control<QPushButton>(f, "gotoButton"), Qt::LeftButton);
    // Typing truncates to whole seconds (up to one count) and typed angles come out up to
    // two counts low: four counts either way.
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(countDiff(ra, f.position()->axis1())) <= 4 &&
                                 std::abs(countDiff(dec, f.position()->axis2())) <= 4,
                             10000);
    QVERIFY(h->errors.messages.isEmpty());
}

void EndToEndTest::heldArrowMovesByRateTimesTime() {
    QVERIFY(start({"--azm", "200", "--alt", "40", "--track", "0"}));
    MainWindow& f = *h->form;
    action(f, "trackNone")->trigger(); // no tracking: the axes hold still between slews
    QTRY_VERIFY_WITH_TIMEOUT(f.position()->axis1() != 0, 3000);
    QTest::keyClick(f.windowHandle(), Qt::Key_F7); // 21600 quarter arc-seconds a second
    waitForNewReplies();
    const int before = f.position()->axis1();
    const int altBefore = f.position()->axis2();
    QElapsedTimer held;
    QTest::keyPress(f.windowHandle(), Qt::Key_Right);
    held.start();
    // The hold's length is the quantity measured here: the slew runs for as long as the key
    // is down.
    QTest::qWait(2000);
    QTest::keyRelease(f.windowHandle(), Qt::Key_Right);
    const double seconds = held.elapsed() / 1000.0;
    waitForNewReplies(2);
    const int moved = countDiff(f.position()->axis1(), before);
    const double expected = 21600 / 4.0 / 3600.0 * CountsPerDegree * seconds; // ~546
    // 15% is 300 ms of 2 s: the simulator starts and stops the slew when it reads the frames,
    // which a loaded machine may delay by a few scheduler slices each.
    QVERIFY2(
        std::abs(moved - expected) < 0.15 * expected,
        qPrintable(QStringLiteral("moved %1 counts, expected about %2").arg(moved).arg(expected)));
    QCOMPARE(f.position()->axis2(), altBefore); // the other axis did not move
    // Stopped: later polls show the same place.
    const int after = f.position()->axis1();
    waitForNewReplies(2);
    QCOMPARE(int(f.position()->axis1()), after);
}

void EndToEndTest::trackingKeepsTheEquatorialReadoutStill() {
    // Ten times faster, so the sky visibly turns in a few seconds.
    QVERIFY(start({"--azm", "150", "--alt", "50", "--track", "1", "--speed", "10"}));
    MainWindow& f = *h->form;
    QTest::mouseClick(control<QToolButton>(f, "equatorialButton"), Qt::LeftButton);
    waitForNewReplies();
    const int ra = f.position()->axis1(), dec = f.position()->axis2();
    // Four fresh readings, 20 s of the sky's time: each shows the same place.
    for (int reading = 1; reading <= 4; ++reading) {
        waitForNewReplies(1);
        QVERIFY2(std::abs(countDiff(f.position()->axis1(), ra)) <= 1 &&
                     std::abs(countDiff(f.position()->axis2(), dec)) <= 1,
                 qPrintable(QStringLiteral("reading %1 moved by %2, %3")
                                .arg(reading)
                                .arg(countDiff(f.position()->axis1(), ra))
                                .arg(countDiff(f.position()->axis2(), dec))));
    }
    // Without tracking the axes hold and the right ascension runs with the sky:
    // 20 s of sidereal time is about 15 counts.
    action(f, "trackNone")->trigger();
    waitForNewReplies();
    const int raStill = f.position()->axis1();
    // About 7.6 counts a second at ten times the sky's pace.
    QTRY_VERIFY2_WITH_TIMEOUT(countDiff(f.position()->axis1(), raStill) >= 8,
                              qPrintable(QStringLiteral("right ascension moved %1")
                                             .arg(countDiff(f.position()->axis1(), raStill))),
                              5000);
}

void EndToEndTest::hangUpGivesOneErrorAndReconnectWorks() {
    QVERIFY(start({"--azm", "10", "--alt", "10", "--hangup", "1.5"}));
    MainWindow& f = *h->form;
    // The loss shows on whichever reaches the line first: the read of a reply
    // ("aborted") or a poll's write when its tick comes in the same instant ("failed").
    // Either way one box, with the line's own error.
    QTRY_COMPARE_WITH_TIMEOUT(h->errors.messages.size(), 1, 5000);
    QVERIFY2(h->errors.messages.front() == "Operation aborted: 5." ||
                 h->errors.messages.front() == "Operation failed: 5.",
             qPrintable(h->errors.messages.front()));
    QVERIFY(!f.mount()->connected());
    QVERIFY(!control<QToolButton>(f, "connectButton")->isChecked());
    const double cpu0 = cpuSeconds();
    QSignalSpy pollTicks(f.mount()->pollTimer(), &QTimer::timeout);
    QTRY_VERIFY_WITH_TIMEOUT(pollTicks.size() >= 3, 5000);
    // Three ticks are 1.5 s: a spinning loop would have burnt most of it.
    QVERIFY2(cpuSeconds() - cpu0 < 0.3, "busy after the hang-up");
    QCOMPARE(h->errors.messages.size(), 1);

    // The simulator comes back on the same link; pressing the button connects again.
    sim->stop();
    sim = startSimulator(link, {"--azm", "300", "--alt", "60", "--track", "0"});
    QVERIFY(sim);
    QTest::mouseClick(control<QToolButton>(f, "connectButton"), Qt::LeftButton);
    QVERIFY(f.mount()->connected());
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(countDiff(f.position()->axis1(), countOf(300))) <= 1, 4000);
    QCOMPARE(h->errors.messages.size(), 1);
}

QTEST_MAIN(EndToEndTest)
// One clock and one site for both: Ctrl+F, "m42", Enter. The frame carries the apparent
// place of date that python3-ephem gives for M 42 (83.81867, -5.38967 J2000, the
// catalogue's place) at 2027-01-05 21:00 UTC from Paris: R3BD9,FC2E. The simulator then
// reports that place once its GOTO is done.
void EndToEndTest::finderSendsTheOraclesPlaceToTheSimulator() {
    qputenv("CAELIDOR_UTC", "2027-01-05T21:00:00");
    const bool started =
        start({"--utc", "2027-01-05T21:00:00", "--lat", "48.8566", "--lon", "2.3522", "--track",
               "1", "--goto-speed", "30"},
              "[caelidor]\r\nLatitude=48.8566\r\nLongitude=2.3522\r\nElevation=35\r\n");
    qunsetenv("CAELIDOR_UTC");
    QVERIFY(started);
    MainWindow& f = *h->form;
    QTest::mouseClick(control<QToolButton>(f, "equatorialButton"), Qt::LeftButton);
    QSignalSpy sent(f.mount(), &Mount::gotoSent);
    QTest::keyClick(f.windowHandle(), Qt::Key_F, Qt::ControlModifier);
    QWidget* finder = f.findChild<QWidget*>(QStringLiteral("finder"));
    QVERIFY(finder && finder->isVisible());
    QTest::keyClicks(control<QLineEdit>(finder, "finderQuery"), "m42");
    QTest::keyClick(control<QLineEdit>(finder, "finderQuery"), Qt::Key_Return);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0][0].value<GotoKind>(), GotoKind::Equatorial);
    QCOMPARE(sent[0][1].value<std::uint16_t>(), std::uint16_t(0x3BD9));
    QCOMPARE(sent[0][2].value<std::uint16_t>(), std::uint16_t(0xFC2E));
    // The simulator's own sidereal time turns it into its axes and back: a count or two.
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(countDiff(f.position()->axis1(), 0x3BD9)) <= 2 &&
                                 std::abs(countDiff(f.position()->axis2(), 0xFC2E)) <= 2,
                             15000);
    QVERIFY(h->errors.messages.isEmpty());
}

// python3-ephem's observed place of M 42 from Paris at these instants (UTC, ISO with
// milliseconds), refraction at 10 degC and 1010 hPa, as fractional counts "azimuth altitude"
// one line each; empty when the oracle cannot run.
QStringList ephemObservedCounts(const QStringList& instants) {
    QProcess python;
    const QString script = QStringLiteral(R"(
import sys, math, ephem
for t in sys.argv[1:]:
    o = ephem.Observer(); o.lat = '48.8566'; o.lon = '2.3522'; o.elevation = 35
    o.temp = 10; o.pressure = 1010; o.date = ephem.Date(t.replace('T', ' ').rstrip('Z'))
    b = ephem.FixedBody(); b._ra = math.radians(83.81867); b._dec = math.radians(-5.38967)
    b._epoch = ephem.J2000; b.compute(o)
    print(math.degrees(b.az) / 360 * 65536, math.degrees(b.alt) / 360 * 65536)
)");
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral("-c"), script} + instants);
    if (!python.waitForFinished(20000) || python.exitCode() != 0) return {};
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
}

// The same in "Azm / Alt": the B frame carries the observed place for the clock's instant,
// which runs on while the test types; ephem's places just before and just after the Enter
// bound it (the azimuth moves 0.9 count a second), to the nearest count.
void EndToEndTest::finderSendsTheOraclesObservedPlaceInAzmAlt() {
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/python3")))
        QSKIP("no /usr/bin/python3 with python3-ephem (scripts/deps.sh test installs it)");
    qputenv("CAELIDOR_UTC", "2027-01-05T21:00:00");
    const bool started =
        start({"--utc", "2027-01-05T21:00:00", "--lat", "48.8566", "--lon", "2.3522", "--track",
               "1", "--goto-speed", "30"},
              "[caelidor]\r\nLatitude=48.8566\r\nLongitude=2.3522\r\nElevation=35\r\n");
    qunsetenv("CAELIDOR_UTC");
    QVERIFY(started);
    MainWindow& f = *h->form;
    QSignalSpy sent(f.mount(), &Mount::gotoSent);
    QTest::keyClick(f.windowHandle(), Qt::Key_F, Qt::ControlModifier);
    QWidget* finder = f.findChild<QWidget*>(QStringLiteral("finder"));
    QVERIFY(finder && finder->isVisible());
    QTest::keyClicks(control<QLineEdit>(finder, "finderQuery"), "m42");
    const QString before = f.clock().now().toString(Qt::ISODateWithMs);
    QTest::keyClick(control<QLineEdit>(finder, "finderQuery"), Qt::Key_Return);
    const QString after = f.clock().now().toString(Qt::ISODateWithMs);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0][0].value<GotoKind>(), GotoKind::Horizontal);
    const QStringList oracle = ephemObservedCounts({before, after});
    if (oracle.size() != 2)
        QSKIP("python3-ephem did not answer (scripts/deps.sh test installs it)");
    for (int axis = 0; axis < 2; ++axis) {
        const double a = oracle[0].split(QLatin1Char(' '))[axis].toDouble();
        const double b = oracle[1].split(QLatin1Char(' '))[axis].toDouble();
        const int got = sent[0][1 + axis].value<std::uint16_t>();
        QVERIFY2(got >= std::lround(std::min(a, b)) && got <= std::lround(std::max(a, b)),
                 qPrintable(QStringLiteral("axis %1: %2 not within ephem's %3 .. %4 (%5 .. %6)")
                                .arg(axis + 1)
                                .arg(got)
                                .arg(a)
                                .arg(b)
                                .arg(before, after)));
    }
    QVERIFY(h->errors.messages.isEmpty());
}

#include "test_window_sim.moc"
