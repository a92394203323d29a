// Faults of the line and of the machine, through the real window: a peer flooding the
// line, a line that stops taking bytes, and no display to start on.
#include "tests/support/FormHarness.h"
#include "tests/support/LoopGapMeter.h"

#include "platform/ImageView.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTimer>

#include <atomic>
#include <ctime>
#include <thread>

using namespace caelidor;

namespace {

const QByteArray Stop("\x54\x01", 2);

// Everything waiting on the master side, without blocking.
QByteArray drainMaster(int master) {
    QByteArray got;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(master, chunk, sizeof chunk);
        if (n <= 0) break;
        got.append(chunk, n);
    }
    return got;
}

// Writes pattern over and over as fast as the pseudo-terminal takes it, until stopped.
class Flood {
public:
    Flood(int master, const QByteArray& pattern)
        : thread_([this, master, pattern] {
              QByteArray block;
              while (block.size() < 64 * 1024)
                  block += pattern;
              while (!stop_)
                  FakePty::writeAll(master, block, 100);
          }) {}
    ~Flood() { finish(); }
    void finish() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

QByteArray garbage() {
    QRandomGenerator random(20261214);
    QByteArray bytes(4096, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

} // namespace

class FaultsTest : public QObject {
    Q_OBJECT
private slots:
    void flood_data();
    void flood();
    void stuckLine_data();
    void stuckLine();
    void pollUnderTheBox_data();
    void pollUnderTheBox();
    void noDisplay_data();
    void noDisplay();
};

void FaultsTest::flood_data() {
    QTest::addColumn<QByteArray>("pattern");
    QTest::newRow("valid replies") << QByteArray("12AB,34CD#");
    QTest::newRow("garbage") << garbage();
    QTest::newRow("NUL bytes") << QByteArray(4096, '\0');
    QTest::newRow("bare #") << QByteArray(4096, '#');
}

// The window keeps its 2 Hz poll and acts on a click at once while the peer sends as
// fast as a pseudo-terminal goes; every reply is still read, the last one is shown.
void FaultsTest::flood() {
    QFETCH(QByteArray, pattern);
    FormHarness h;
    FakePty peer;
    QVERIFY(h.pty.ok() && peer.ok());
    setComDevices({{h.com, peer.slavePath()}});
    QVERIFY(h.connectPort(&peer));
    QVERIFY(h.form->mount()->pollTimer()->isActive());

    QElapsedTimer sinceClick;
    qint64 clickActedMs = -1;
    connect(control<QToolButton>(*h.form, "stopButton"), &QToolButton::clicked, this,
            [&] { clickActedMs = sinceClick.elapsed(); });

    // The poll at 2 Hz over three seconds asks six times; the bounds leave one poll of
    // slack each way for where the window falls against the timer's phase.
    constexpr int FloodMs = 3000;
    QByteArray written;
    LoopGapMeter meter;
    {
        Flood flood(peer.master(), pattern);
        QElapsedTimer elapsed;
        elapsed.start();
        QTimer::singleShot(FloodMs / 2, this, [&] {
            sinceClick.start();
            const QPoint at = control<QToolButton>(*h.form, "stopButton")->rect().center();
            const QPoint global = control<QToolButton>(*h.form, "stopButton")->mapToGlobal(at);
            QCoreApplication::postEvent(control<QToolButton>(*h.form, "stopButton"),
                                        new QMouseEvent(QEvent::MouseButtonPress, at, global,
                                                        Qt::LeftButton, Qt::LeftButton, {}));
            QCoreApplication::postEvent(control<QToolButton>(*h.form, "stopButton"),
                                        new QMouseEvent(QEvent::MouseButtonRelease, at, global,
                                                        Qt::LeftButton, Qt::NoButton, {}));
        });
        while (elapsed.elapsed() < FloodMs) {
            QTest::qWait(20);
            written += drainMaster(peer.master());
        }
        flood.finish();
    }
    const qint64 gap = meter.longestMs(), held = meter.longestCpuMs();
    qInfo("flood: longest event-loop gap %lld ms, longest own work between ticks %lld ms; "
          "click acted after %lld ms; %lld polls",
          gap, held, clickActedMs, qlonglong(written.count('Z')));
    // Each read takes a few milliseconds of the window's time: 100 ms is the bound for a
    // loop that feels alive. On the wall clock a loaded machine may add a scheduling pause;
    // half a second still fails an unbounded read, which held the loop for seconds.
    QVERIFY2(held < 100, qPrintable(QStringLiteral("the window held the loop %1 ms").arg(held)));
    QVERIFY2(gap < 500, qPrintable(QStringLiteral("the event loop stood still %1 ms").arg(gap)));
    QVERIFY2(clickActedMs >= 0 && clickActedMs < 500,
             qPrintable(QStringLiteral("the click acted after %1 ms").arg(clickActedMs)));
    const qsizetype polls = written.count('Z');
    QVERIFY2(polls >= 5 && polls <= 7, qPrintable(QStringLiteral("%1 polls in 3 s").arg(polls)));
    QVERIFY(written.contains(Stop));
    QVERIFY(h.form->mount()->connected());
    QVERIFY(h.errors.messages.isEmpty());

    // Once the flood has been read, a reply is shown as usual: 4000 is 90 degrees of
    // azimuth, 2000 is 45 degrees of altitude.
    // The line may still be full of the flood: hand the reply over as room comes.
    const QByteArray reply("#4000,2000#");
    qsizetype sent = 0;
    QTRY_VERIFY((sent += qMax<ssize_t>(0, ::write(peer.master(), reply.constData() + sent,
                                                  size_t(reply.size() - sent)))) == reply.size());
    QTRY_COMPARE(field(*h.form, "azimuthDegrees")->text(), QStringLiteral("090"));
    QCOMPARE(field(*h.form, "altitudeDegrees")->text(), QStringLiteral("045"));
    QCOMPARE(h.form->position()->axis1(), 0x4000);
    QCOMPARE(h.form->position()->axis2(), 0x2000);
}

// A peer that stops reading: the poll never waits on the line, so the window keeps
// running; the stall is shown once, after as long as a waiting write would have waited;
// slews and stops still say they failed; once the line moves again the poll resumes by
// itself, without a new box and without reconnecting. The same with a share and nobody
// using it: a poll the port has not taken is a stuck line there too.
void FaultsTest::stuckLine_data() {
    QTest::addColumn<bool>("shared");
    QTest::newRow("alone") << false;
    QTest::newRow("shared") << true;
}

void FaultsTest::stuckLine() {
    QFETCH(bool, shared);
    if (shared)
        qputenv("CAELIDOR_SHARE", "tcp://127.0.0.1:" + QByteArray::number(freeLoopbackPort()));
    else
        qunsetenv("CAELIDOR_SHARE");
    FormHarness h;
    qunsetenv("CAELIDOR_SHARE");
    QCOMPARE(h.form->mount()->shared(), shared);
    FakePty peer;
    QVERIFY(h.pty.ok() && peer.ok());
    setComDevices({{h.com, peer.slavePath()}});
    // Opened before the program takes the line for itself, to fill the line from its side.
    const int filler = ::open(peer.slavePath().constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
    QVERIFY(filler >= 0);
    QVERIFY(h.connectPort(&peer));
    // The kernel moves bytes on towards the master a little later and makes room again:
    // keep the line full, as a peer that has stopped reading would.
    const QByteArray block(4096, 'x');
    const auto fill = [&] {
        while (::write(filler, block.constData(), block.size()) > 0) {
        }
        return errno == EAGAIN;
    };
    QVERIFY2(fill(), "filling the line failed otherwise than by being full");
    QTimer keepFull;
    connect(&keepFull, &QTimer::timeout, this, fill);
    keepFull.start(5);

    const QString timedOut = QStringLiteral("Operation failed: 110.");
    LoopGapMeter meter;
    QTRY_COMPARE_WITH_TIMEOUT(h.errors.messages, QStringList{timedOut}, 5000);
    // Unfixed, every poll after the first showed another box: let six more polls meet the
    // stuck line (two a second; CAELIDOR_STUCK_SECONDS=60 gives the figure per minute).
    const int stuckSeconds = qEnvironmentVariableIntValue("CAELIDOR_STUCK_SECONDS");
    const int polls = stuckSeconds > 0 ? 2 * stuckSeconds : 6;
    QSignalSpy ticks(h.form->mount()->pollTimer(), &QTimer::timeout);
    QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= polls, 1000 * polls);
    qInfo("boxes while the line was stuck: %lld, longest event-loop gap %lld ms",
          qlonglong(h.errors.messages.size()), meter.longestMs());
    QCOMPARE(h.errors.messages, QStringList{timedOut});
    // A poll that waited on the line would hold the loop for its whole time-out.
    QVERIFY2(meter.longestMs() < 100, "the poll held the event loop on a stuck line");

    // A write never waits: alone the port keeps the slew and its stop, in their order, and
    // shared the queue does, until the line makes room; whatever cannot be handed over is
    // shown, and a stop is never lost without a word.
    const auto dial = control<caelidor::ImageView>(*h.form, "axis2Dial");
    QElapsedTimer pressed;
    pressed.start();
    QTest::mousePress(dial, Qt::LeftButton, {}, QPoint(70, 10));
    QTest::mouseRelease(dial, Qt::LeftButton, {}, QPoint(70, 10));
    QVERIFY2(pressed.elapsed() < 500, "a write waited on the stuck line");
    const int boxes = int(h.errors.messages.size());
    QCOMPARE(h.errors.messages, QStringList(boxes, timedOut));
    QVERIFY2(!h.form->mount()->slewMayRun() || boxes >= 2, "a stop was lost without a box");
    // The peer reads again: within a second a poll is on the line, still connected.
    keepFull.stop();
    ::close(filler);
    drainMaster(peer.master());
    QElapsedTimer freed;
    freed.start();
    QVERIFY(h.form->mount()->pollStalled());
    // The stall ends when a poll is taken by the line again.
    QTRY_VERIFY_WITH_TIMEOUT(!h.form->mount()->pollStalled(), 1000);
    qInfo("polling resumed %lld ms after the line freed", freed.elapsed());
    QByteArray written;
    QTRY_VERIFY((written += drainMaster(peer.master())).contains('Z'));
    QVERIFY(h.form->mount()->connected());
    QCOMPARE(h.errors.messages.size(), boxes);
}

// The stall's box is the real modal one, and it stays open: the poll does not wait for
// it. Once the peer reads again a poll is on the line while the box is still up.
void FaultsTest::pollUnderTheBox_data() {
    stuckLine_data();
}

void FaultsTest::pollUnderTheBox() {
    QFETCH(bool, shared);
    if (shared)
        qputenv("CAELIDOR_SHARE", "tcp://127.0.0.1:" + QByteArray::number(freeLoopbackPort()));
    else
        qunsetenv("CAELIDOR_SHARE");
    FormHarness h;
    qunsetenv("CAELIDOR_SHARE");
    QCOMPARE(h.form->mount()->shared(), shared);
    // The real box, with its own event loop, instead of the recorder.
    setErrorSink(nullptr);
    FakePty peer;
    QVERIFY(h.pty.ok() && peer.ok());
    setComDevices({{h.com, peer.slavePath()}});
    const int filler = ::open(peer.slavePath().constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
    QVERIFY(filler >= 0);
    QVERIFY(h.connectPort(&peer));
    const QByteArray block(4096, 'x');
    const auto fill = [&] {
        while (::write(filler, block.constData(), block.size()) > 0) {
        }
    };
    fill();
    QTimer keepFull;
    connect(&keepFull, &QTimer::timeout, this, fill);
    keepFull.start(5);

    // Everything below runs inside the box's own loop, so it is driven from a timer: once
    // the box is up the line is freed; the box is closed when a poll came, or when none
    // came within three seconds (six polls).
    QString boxText;
    bool freedLine = false, boxClosed = false;
    qint64 pollAfterMs = -1;
    QElapsedTimer sinceFreed;
    QByteArray written;
    QTimer driver;
    connect(&driver, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        if (!freedLine) {
            boxText = box->text();
            keepFull.stop();
            ::close(filler);
            drainMaster(peer.master());
            freedLine = true;
            sinceFreed.start();
            return;
        }
        written += drainMaster(peer.master());
        if (written.contains('Z')) pollAfterMs = sinceFreed.elapsed();
        if (pollAfterMs >= 0 || sinceFreed.elapsed() > 3000) {
            box->accept();
            boxClosed = true;
            driver.stop();
        }
    });
    driver.start(20);
    QTRY_VERIFY_WITH_TIMEOUT(boxClosed, 15000);
    QCOMPARE(boxText, QStringLiteral("Operation failed: 110."));
    qInfo("poll on the line %lld ms after the line freed, the box open", pollAfterMs);
    QVERIFY2(pollAfterMs >= 0, "no poll on the line while the box stayed open");
    QVERIFY(!h.form->mount()->pollStalled());
    QVERIFY(h.form->mount()->connected());
}

void FaultsTest::noDisplay_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("no DISPLAY") << QString() << QString()
                                << QByteArray(
                                       "caelidor: cannot open display: DISPLAY is not set\n");
    QTest::newRow("no server at DISPLAY") << QString() << QStringLiteral(":4711")
                                          << QByteArray("caelidor: cannot open display :4711\n");
    QTest::newRow("xcb named, no server") << QStringLiteral("xcb") << QStringLiteral(":4711")
                                          << QByteArray("caelidor: cannot open display :4711\n");
}

// One line on standard error and status 1: no abort, no core.
void FaultsTest::noDisplay() {
    QFETCH(QString, platform);
    QFETCH(QString, display);
    QFETCH(QByteArray, line);
    if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X4711")))
        QSKIP("an X server listens as :4711 on this machine: stop it to run this case");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"})
        env.remove(QLatin1String(name));
    if (!platform.isEmpty()) env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    if (!display.isEmpty()) env.insert(QStringLiteral("DISPLAY"), display);

    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(CAELIDOR_EXECUTABLE), {});
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    QCOMPARE(program.readAllStandardError(), line);
}

QTEST_MAIN(FaultsTest)
#include "test_faults.moc"
