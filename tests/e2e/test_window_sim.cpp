// The real window against the real simulator process, as a user runs it without a telescope.
#include "tests/fixtures/FormHarness.h"

#include "coords/Angles.h"
#include "platform/TShape.h"

#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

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

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

class Simulator {
public:
    explicit Simulator(const QString& link, QStringList args = {}) {
        process_.setProgram(qEnvironmentVariable("CAELIDOR_SIM"));
        process_.setArguments(QStringList{"--link", link} + args);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        if (process_.waitForReadyRead(5000))
            pty_ = QString::fromUtf8(process_.readLine()).trimmed();
    }
    ~Simulator() { stop(); }
    bool running() const { return !pty_.isEmpty() && process_.state() == QProcess::Running; }
    void stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(3000)) process_.kill();
        process_.waitForFinished(1000);
    }
    QProcess& process() { return process_; }

private:
    QProcess process_;
    QString pty_;
};

void setFields(std::initializer_list<QLineEdit*> fields,
               std::initializer_list<const char*> values) {
    auto v = values.begin();
    for (QLineEdit* f : fields)
        f->setText(QString::fromUtf8(*v++));
}

} // namespace

class EndToEndTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void readoutMatchesTheSimulator();
    void gotoConvergesInBothModes();
    void heldArrowMovesByRateTimesTime();
    void trackingKeepsTheEquatorialReadoutStill();
    void hangUpGivesOneErrorAndReconnectWorks();

private:
    // Starts the simulator on the COM1 link and the window with COM1 connected.
    bool start(const QStringList& simArgs);
    void waitForNewReplies(int count = 2);

    QTemporaryDir dir;
    QString link;
    std::unique_ptr<Simulator> sim;
    std::unique_ptr<FormHarness> h;
};

void EndToEndTest::init() {
    QVERIFY(QFileInfo(qEnvironmentVariable("CAELIDOR_SIM")).isExecutable());
    link = dir.filePath(QStringLiteral("hand-control"));
}

void EndToEndTest::cleanup() {
    h.reset();
    sim.reset();
}

bool EndToEndTest::start(const QStringList& simArgs) {
    sim = std::make_unique<Simulator>(link, simArgs);
    if (!sim->running()) return false;
    h.reset();
    h = std::make_unique<FormHarness>(3);
    setComDevices({{1, link.toUtf8()}});
    h->form->ComPort1->SetPort(1);
    QTest::mouseClick(h->form->Activer, Qt::LeftButton);
    return h->form->ComPort1->Connected();
}

// Lets the poll bring fresh positions: count poll ticks, then the answer to the last.
void EndToEndTest::waitForNewReplies(int count) {
    TForm1& f = *h->form;
    QSignalSpy ticks(f.Timer1, &QTimer::timeout);
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= count, 1000 * count);
    QSignalSpy replies(f.ComPort1, &TComPort::RxChar);
    QVERIFY(replies.wait(1000));
    QTest::qWait(50); // a reply may come in pieces
}

void EndToEndTest::readoutMatchesTheSimulator() {
    QVERIFY(start({"--azm", "100.5", "--alt", "-12.25", "--track", "0"}));
    TForm1& f = *h->form;
    QTRY_VERIFY_WITH_TIMEOUT(f.FAxis1 != 0, 3000);
    QVERIFY(std::abs(countDiff(f.FAxis1, countOf(100.5))) <= 1);
    QVERIFY(std::abs(countDiff(f.FAxis2, countOf(360 - 12.25))) <= 1);
    // 100°30' and -12°15' as the readout shows them: 100 29 xx / - 012 15 xx (truncation).
    QCOMPARE(f.Edit6->text(), QStringLiteral("100"));
    QVERIFY(f.Edit7->text() == "29" || f.Edit7->text() == "30");
    QCOMPARE(f.Edit5->text(), QStringLiteral("-"));
    QCOMPARE(f.Edit9->text(), QStringLiteral("012"));
    QVERIFY(f.Edit10->text() == "14" || f.Edit10->text() == "15");
    QVERIFY(h->errors.messages.isEmpty());
}

void EndToEndTest::gotoConvergesInBothModes() {
    QVERIFY(start({"--azm", "90", "--alt", "20", "--track", "1", "--goto-speed", "30"}));
    TForm1& f = *h->form;
    QTRY_VERIFY_WITH_TIMEOUT(f.FAxis1 != 0, 3000);
    setFields({f.Edit6, f.Edit7, f.Edit8, f.Edit5, f.Edit9, f.Edit10, f.Edit11},
              {"120", "30", "00", "+", "35", "15", "00"});
    QTest::mouseClick(f.Edit11, Qt::LeftButton);
    QTest::keyClick(f.windowHandle(), Qt::Key_Return);
    const int azm = std::uint16_t(TypedToAngle(120, 30, 0, false, DegreeScale));
    const int alt = std::uint16_t(TypedToAngle(35, 15, 0, false, DegreeScale));
    // Tracking moves the axes a little once there: allow the sky's drift of a few counts.
    QTRY_VERIFY_WITH_TIMEOUT(
        std::abs(countDiff(f.FAxis1, azm)) <= 3 && std::abs(countDiff(f.FAxis2, alt)) <= 3, 10000);

    // Equatorial: the readout in right ascension and declination reaches the typed target
    // and stays there while the mount tracks.
    QTest::mouseClick(f.SBADDec, Qt::LeftButton);
    waitForNewReplies();
    setFields({f.Edit1, f.Edit2, f.Edit3, f.Edit4, f.Edit12, f.Edit13, f.Edit15},
              {"", "", "", "", "", "", ""});
    // A target near the current position, so it is above the horizon.
    const int ra = std::uint16_t(f.FAxis1 + 200), dec = std::uint16_t(f.FAxis2 - 300);
    const AxisReadout raText = rightAscensionReadout(ra);
    const AxisReadout decText = declinationReadout(dec);
    setFields({f.Edit1, f.Edit2, f.Edit3, f.Edit4, f.Edit12, f.Edit13, f.Edit15},
              {qPrintable(raText.whole), qPrintable(raText.minutes), qPrintable(raText.seconds),
               qPrintable(decText.sign), qPrintable(decText.whole), qPrintable(decText.minutes),
               qPrintable(decText.seconds)});
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    // Read out and typed back comes out up to two counts low (the 65535 rule).
    QTRY_VERIFY_WITH_TIMEOUT(countDiff(ra, f.FAxis1) >= 0 && countDiff(ra, f.FAxis1) <= 3 &&
                                 countDiff(dec, f.FAxis2) >= -3 && countDiff(dec, f.FAxis2) <= 3,
                             10000);
    QVERIFY(h->errors.messages.isEmpty());
}

void EndToEndTest::heldArrowMovesByRateTimesTime() {
    QVERIFY(start({"--azm", "200", "--alt", "40", "--track", "0"}));
    TForm1& f = *h->form;
    f.RateMode10->trigger(); // no tracking: the axes hold still between slews
    QTRY_VERIFY_WITH_TIMEOUT(f.FAxis1 != 0, 3000);
    QTest::keyClick(f.windowHandle(), Qt::Key_F7); // 21600 quarter arc-seconds a second
    waitForNewReplies();
    const int before = f.FAxis1;
    const int altBefore = f.FAxis2;
    QElapsedTimer held;
    QTest::keyPress(f.windowHandle(), Qt::Key_Right);
    held.start();
    QTest::qWait(2000);
    QTest::keyRelease(f.windowHandle(), Qt::Key_Right);
    const double seconds = held.elapsed() / 1000.0;
    waitForNewReplies(2);
    const int moved = countDiff(f.FAxis1, before);
    const double expected = 21600 / 4.0 / 3600.0 * CountsPerDegree * seconds; // ~546
    QVERIFY2(
        std::abs(moved - expected) < 0.15 * expected,
        qPrintable(QStringLiteral("moved %1 counts, expected about %2").arg(moved).arg(expected)));
    QCOMPARE(f.FAxis2, altBefore); // the other axis did not move
    // Stopped: later polls show the same place.
    const int after = f.FAxis1;
    waitForNewReplies(2);
    QCOMPARE(int(f.FAxis1), after);
}

void EndToEndTest::trackingKeepsTheEquatorialReadoutStill() {
    // Ten times faster, so the sky visibly turns in a few seconds.
    QVERIFY(start({"--azm", "150", "--alt", "50", "--track", "1", "--speed", "10"}));
    TForm1& f = *h->form;
    QTest::mouseClick(f.SBADDec, Qt::LeftButton);
    waitForNewReplies();
    const int ra = f.FAxis1, dec = f.FAxis2;
    QTest::qWait(2000);
    waitForNewReplies();
    QVERIFY(std::abs(countDiff(f.FAxis1, ra)) <= 1);
    QVERIFY(std::abs(countDiff(f.FAxis2, dec)) <= 1);
    // Without tracking the axes hold and the right ascension runs with the sky:
    // 20 s of sidereal time is about 15 counts.
    f.RateMode10->trigger();
    waitForNewReplies();
    const int raStill = f.FAxis1;
    QTest::qWait(2000);
    waitForNewReplies();
    QVERIFY2(
        countDiff(f.FAxis1, raStill) >= 8,
        qPrintable(QStringLiteral("right ascension moved %1").arg(countDiff(f.FAxis1, raStill))));
}

void EndToEndTest::hangUpGivesOneErrorAndReconnectWorks() {
    QVERIFY(start({"--azm", "10", "--alt", "10", "--hangup", "1.5"}));
    TForm1& f = *h->form;
    QTRY_COMPARE_WITH_TIMEOUT(h->errors.messages, QStringList{"Operation aborted: 5."}, 5000);
    QVERIFY(!f.ComPort1->Connected());
    QVERIFY(!f.Activer->isChecked());
    const double cpu0 = cpuSeconds();
    QTest::qWait(1500);
    QVERIFY2(cpuSeconds() - cpu0 < 0.3, "busy after the hang-up");
    QCOMPARE(h->errors.messages.size(), 1);

    // The simulator comes back on the same link; pressing the button connects again.
    sim->stop();
    sim = std::make_unique<Simulator>(link,
                                      QStringList{"--azm", "300", "--alt", "60", "--track", "0"});
    QVERIFY(sim->running());
    QTest::mouseClick(f.Activer, Qt::LeftButton);
    QVERIFY(f.ComPort1->Connected());
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(countDiff(f.FAxis1, countOf(300))) <= 1, 4000);
    QCOMPARE(h->errors.messages.size(), 1);
}

QTEST_MAIN(EndToEndTest)
#include "test_window_sim.moc"
