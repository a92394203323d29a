// The shared line on its own clock: a pseudo-terminal plays the hand control behind the
// real serial port, a program on the share's pty link plays a sharing program, and the
// test plays Caelidor's mount (it polls, and reads the port as the mount does). Time is
// the test's: it moves only when the test says, and the line sees it move when it is
// next called, as it is by the poll every half second.
#include "share/SharedLine.h"
#include "platform/SerialPort.h"
#include "tests/support/FakePty.h"
#include "tests/support/Helpers.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace caelidor;

namespace {

constexpr int kWaitMs = 5000;

const QByteArray kAltitudeFixedUp9 = bytes({0x50, 0x02, 0x11, 0x24, 0x09, 0x00, 0x00, 0x00});
const QByteArray kAltitudeFixedStop = bytes({0x50, 0x02, 0x11, 0x24, 0x00, 0x00, 0x00, 0x00});
// A 4.21 hand control's answer to "V".
const QByteArray kVersion421 = bytes({0x04, 0x15, 0x23});

// A program on the share's pseudo-terminal.
class Program {
public:
    explicit Program(const QString& link)
        : fd_(::open(QFile::encodeName(link).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
    ~Program() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    bool send(const QByteArray& bytes) const {
        return ::write(fd_, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }
    // More than the pty holds: what it takes now; the count of bytes taken.
    qsizetype sendSome(const QByteArray& bytes) const {
        const ssize_t n = ::write(fd_, bytes.constData(), size_t(bytes.size()));
        return n > 0 ? qsizetype(n) : 0;
    }
    // What it has read so far.
    const QByteArray& got() {
        char buffer[256];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
            received_.append(buffer, n);
        return received_;
    }

private:
    int fd_;
    QByteArray received_;
};

// The port on the hand control's pty, the shared line on the test's clock, served on a
// pty link of its own.
struct Rig {
    FakePty hand;
    SerialPort port;
    LineQueue::Millis now = 0;
    SharedLine line{&port, [this] { return now; }};
    QTemporaryDir folder;
    QString link = folder.filePath(QStringLiteral("scope"));
    QString secondLink = folder.filePath(QStringLiteral("scope2")); // shared with two
    QByteArray program; // what the line handed to Caelidor's reply parser

    // rate: the line's bytes a second; 0, the port is the line (bytes leave as it takes them).
    explicit Rig(int rate = 0) {
        line.setLineRate(rate);
        qputenv("CAELIDOR_COM3", hand.slavePath());
        port.setPortNumber(3);
        QObject::connect(&port, &SerialPort::received, &port, [this](int waiting) {
            QByteArray text;
            port.read(text, waiting);
            program += line.received(text);
        });
    }
    // Shares, opens the port and answers the version request every connection begins with.
    bool start(bool twoLinks = false) {
        QString error;
        std::vector<ShareAddress> addresses{ShareAddress::pty(link)};
        if (twoLinks) addresses.push_back(ShareAddress::pty(secondLink));
        if (!hand.ok() || !line.share(addresses, &error)) return false;
        port.open();
        if (!port.isOpen() || hand.read(1) != "V" || !hand.write(kVersion421)) return false;
        return QTest::qWaitFor([this] { return line.version().has_value(); }, kWaitMs);
    }
    // Caelidor's poll at the test's time: 1 taken (or held), 0 refused.
    int poll(LineQueue::Millis at) {
        now = at;
        return line.writeAvailable("Z");
    }
};

} // namespace

class SharedLineTest : public QObject {
    Q_OBJECT
private slots:
    void silentSlewIsStoppedAfterTenSeconds();
    void stuckLineRefusesThePoll();
    void pipelinedProgramIsNotLetGo();
    void aFloodOfStopsWaitsForTheLine();
    void aDeclinedGotoIsAnsweredInOrder();
    void aHandControlSilentForAnHourComesBackInStep();
    void declinedFramesLogOncePerProgramAndMinute();
};

// A program slews and then says nothing: at 9.999 s of silence nothing is sent for it, at
// 10 s its own kind of stop goes out, Caelidor's poll right behind it; the program stays
// attached.
void SharedLineTest::silentSlewIsStoppedAfterTenSeconds() {
    Rig rig;
    QVERIFY(rig.start());
    QSignalSpy clientSlew(&rig.line, &SharedLine::clientSlewChanged);
    Program planetarium(rig.link);
    QVERIFY(planetarium.ok());
    rig.now = 1000;
    QVERIFY(planetarium.send(kAltitudeFixedUp9));
    QCOMPARE(rig.hand.takeAtLeast(8).toHex(' '), kAltitudeFixedUp9.toHex(' '));
    QVERIFY(rig.line.clientSlewMayRun());
    QCOMPARE(clientSlew.count(), 1);
    QVERIFY(rig.hand.write("#"));
    QTRY_COMPARE(planetarium.got(), QByteArray("#"));

    QCOMPARE(rig.poll(1000 + 9999), 1);
    QCOMPARE(rig.hand.takeAtLeast(1), QByteArray("Z"));
    QVERIFY(rig.hand.write("1234,5678#"));
    QTRY_COMPARE(rig.program, QByteArray("1234,5678#"));
    QVERIFY(rig.line.clientSlewMayRun());

    QCOMPARE(rig.poll(1000 + 10000), 1);
    // The poll right behind the stop: a stop's answer owed holds nothing back.
    QCOMPARE(rig.hand.takeAtLeast(9).toHex(' '), (kAltitudeFixedStop + "Z").toHex(' '));
    QVERIFY(!rig.line.clientSlewMayRun());
    QCOMPARE(clientSlew.count(), 2);
    QCOMPARE(clientSlew.last().at(0).toBool(), false);
    QVERIFY(rig.hand.write("#"));
    QVERIFY(rig.hand.write("1234,5679#"));
    QTRY_COMPARE(rig.program, QByteArray("1234,5678#1234,5679#"));
    // The stop's answer is nobody's.
    QCOMPARE(planetarium.got(), QByteArray("#"));

    QCOMPARE(rig.line.clients(), 1);
    rig.now = 11100;
    QVERIFY(planetarium.send("V"));
    QCOMPARE(rig.hand.takeAtLeast(1), QByteArray("V"));
    QVERIFY(rig.hand.write(kVersion421));
    QTRY_COMPARE(planetarium.got(), "#" + kVersion421);
}

// A program's answer never comes; 3.5 s later the echo goes out and is not answered
// either; 3.5 s after the echo the line is stuck and the poll is refused, at the time the
// line's own clock says so, until an echo comes back.
void SharedLineTest::stuckLineRefusesThePoll() {
    Rig rig;
    QVERIFY(rig.start());
    Program guider(rig.link);
    QVERIFY(guider.ok());
    rig.now = 0;
    QVERIFY(guider.send("e"));
    QCOMPARE(rig.hand.takeAtLeast(1), QByteArray("e"));

    // Held behind the program's answer.
    QCOMPARE(rig.poll(3499), 1);
    // Given up: still held, behind the echo.
    QCOMPARE(rig.poll(3500), 1);
    QCOMPARE(rig.hand.takeAtLeast(2).toHex(' '), bytes({0x4B, 0xFE}).toHex(' '));
    QCOMPARE(rig.poll(6999), 1);
    // No echo within 3.5 s: the line is stuck.
    QCOMPARE(rig.poll(7000), 0);
    // Another echo, with another byte.
    QCOMPARE(rig.hand.takeAtLeast(2).toHex(' '), bytes({0x4B, 0xFD}).toHex(' '));
    QCOMPARE(rig.poll(7500), 0);
    QCOMPARE(rig.hand.take(), QByteArray());

    QVERIFY(rig.hand.write(bytes({0xFD, 0x23})));
    // In step: the poll held goes out.
    QCOMPARE(rig.hand.takeAtLeast(1), QByteArray("Z"));
    QVERIFY(rig.hand.write("1234,5678#"));
    QTRY_COMPARE(rig.program, QByteArray("1234,5678#"));
    QCOMPARE(rig.poll(7600), 1);
    QCOMPARE(rig.hand.takeAtLeast(1), QByteArray("Z"));
    // Its answer was given up: nothing reached it.
    QCOMPARE(guider.got(), QByteArray());
}

// A program that asks without waiting for its answers: 33 polls (one on the line, 32
// waiting: its reading is paused), then 40 more while paused. It is read again only for
// the room there is, never let go as an overflow, and gets all 73 answers in order.
void SharedLineTest::pipelinedProgramIsNotLetGo() {
    Rig rig;
    QVERIFY(rig.start());
    QSignalSpy clients(&rig.line, &SharedLine::clientsChanged);
    Program planetarium(rig.link);
    QVERIFY(planetarium.ok());
    QVERIFY(planetarium.send(QByteArray(33, 'Z')));
    QCOMPARE(rig.hand.takeAtLeast(1), QByteArray("Z"));
    QTRY_COMPARE(clients.size(), 1);
    QVERIFY(planetarium.send(QByteArray(40, 'Z')));
    QByteArray answers;
    for (int i = 0; i < 73; ++i) {
        if (i > 0) QCOMPARE(rig.hand.takeAtLeast(1), QByteArray("Z"));
        const QByteArray answer =
            QStringLiteral("%1,8000#").arg(i, 4, 16, QLatin1Char('0')).toLatin1();
        QVERIFY(rig.hand.write(answer));
        answers += answer;
    }
    QTRY_COMPARE(planetarium.got(), answers);
    QCOMPARE(rig.line.clients(), 1);
    QCOMPARE(clients.size(), 1);
}

// At 960 bytes a second on the test's clock: a program floods 2,048 zero rates while the
// user's slew runs; the user's stop reaches the hand control behind at most one of them,
// the port is never handed more than the line can have taken, and the program reads one
// "#" for each of its stops.
void SharedLineTest::aFloodOfStopsWaitsForTheLine() {
    Rig rig(960);
    QVERIFY(rig.start());
    Program flooder(rig.link);
    QVERIFY(flooder.ok());
    rig.now = 1000;
    QByteArray flood;
    for (int i = 0; i < 2048; ++i)
        flood += kAltitudeFixedStop;
    // Read by the event loop, frozen in time: one stop on the line, the rest merged.
    QTRY_VERIFY((flood.remove(0, flooder.sendSome(flood)), flood.isEmpty()));
    QCOMPARE(rig.hand.takeAtLeast(8).toHex(' '), kAltitudeFixedStop.toHex(' '));
    const QByteArray userStop = bytes({0x50, 0x02, 0x10, 0x24, 0x00, 0x00, 0x00, 0x00});
    rig.line.writeStop(userStop);
    // One stop on its way already: the next waits until it has left.
    QCOMPARE(rig.hand.take(), QByteArray());
    rig.now = 1009; // the first has left the line: the line's timer hands over the next
    QByteArray next;
    QTRY_COMPARE((next += rig.hand.take()).toHex(' '), userStop.toHex(' '));
    QVERIFY(rig.hand.write("##"));
    QTRY_COMPARE(rig.program, QByteArray("#"));
    // The hand control answers each stop as time goes on: the rest of the flood, merged.
    QByteArray line;
    QTRY_VERIFY_WITH_TIMEOUT(
        (rig.now += 10, line += rig.hand.take(),
         line.size() >= 8 && rig.hand.write(QByteArray(int(line.size() / 8), '#')) &&
             (line.remove(0, line.size() / 8 * 8), true),
         flooder.got().size() >= 2048),
        10000);
    QCOMPARE(flooder.got(), QByteArray(2048, '#'));
}

// The gate declines a program's GOTOs: the hand control sees its read only, the program
// reads the read's answer, then the GOTO's "#".
void SharedLineTest::aDeclinedGotoIsAnsweredInOrder() {
    Rig rig;
    std::vector<QByteArray> asked;
    rig.line.setClientGate([&asked](int, const QByteArray& frame) {
        asked.push_back(frame);
        return line::Verdict::decline("near the Sun");
    });
    QVERIFY(rig.start());
    Program planetarium(rig.link);
    QVERIFY(planetarium.ok());
    rig.now = 100;
    QVERIFY(planetarium.send("eR12AB,4000"));
    QCOMPARE(rig.hand.takeAtLeast(1), QByteArray("e"));
    QVERIFY(QTest::qWaitFor([&asked] { return !asked.empty(); }, kWaitMs));
    QCOMPARE(planetarium.got(), QByteArray());
    QVERIFY(rig.hand.write("12345678,9ABCDEF0#"));
    QTRY_COMPARE(planetarium.got(), QByteArray("12345678,9ABCDEF0##"));
    QCOMPARE(asked, std::vector<QByteArray>{"R12AB,4000"});
    QCOMPARE(rig.hand.take(), QByteArray());
}

// The hand control falls silent for an hour while a program is attached (the mount switched
// off): an echo every time-out the whole hour, and when it answers the last one the line is
// in step again, Caelidor's poll and the program's frames answered.
void SharedLineTest::aHandControlSilentForAnHourComesBackInStep() {
    Rig rig(960);
    QVERIFY(rig.start());
    Program planetarium(rig.link);
    QVERIFY(planetarium.ok());
    rig.now = 1000;
    QVERIFY(planetarium.send("e"));
    QCOMPARE(rig.hand.takeAtLeast(1), QByteArray("e"));
    QByteArray line;
    int echoes = 0;
    for (LineQueue::Millis t = 1000; t <= 1000 + 3600 * 1000; t += 500) {
        rig.poll(t);
        const QByteArray taken = rig.hand.take();
        echoes += int(taken.count('K'));
        line += taken;
        if (line.size() > 64) line.remove(0, line.size() - 64);
    }
    QVERIFY2(echoes >= 3600 * 1000 / 7000, qPrintable(QString::number(echoes)));
    const qsizetype k = line.lastIndexOf('K');
    QVERIFY(k >= 0 && k + 1 < line.size());
    QVERIFY(rig.hand.write(QByteArray(1, line[k + 1]) + "#"));
    // In step: the next poll goes out and is answered.
    const LineQueue::Millis back = 1000 + 3600 * 1000 + 100;
    QVERIFY(QTest::qWaitFor([&rig, back] { return rig.poll(back) == 1; }, kWaitMs));
    QCOMPARE(rig.hand.takeAtLeast(1), QByteArray("Z"));
    QVERIFY(rig.hand.write("1234,5678#"));
    QTRY_COMPARE(rig.program, QByteArray("1234,5678#"));
    // A poll held from the last of the hour goes too.
    rig.now = back + 50;
    if (const QByteArray more = rig.hand.takeAtLeast(1, 200); !more.isEmpty()) {
        QCOMPARE(more, QByteArray("Z"));
        QVERIFY(rig.hand.write("1234,5679#"));
        QTRY_COMPARE(rig.program, QByteArray("1234,5678#1234,5679#"));
    }
    rig.now = back + 100; // the polls have left the line
    QVERIFY(planetarium.send("V"));
    QCOMPARE(rig.hand.takeAtLeast(1), QByteArray("V"));
    QVERIFY(rig.hand.write(kVersion421));
    QTRY_COMPARE(planetarium.got(), kVersion421);
}

// Declined frames log one line per program and minute, on the line's clock: a program
// that retries its GOTO cannot flood the log.
namespace {
QStringList* declinedLog = nullptr;
void keepDeclined(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (declinedLog && text.contains(QLatin1String("declined"))) declinedLog->append(text);
}
} // namespace

void SharedLineTest::declinedFramesLogOncePerProgramAndMinute() {
    Rig rig;
    rig.line.setClientGate(
        [](int, const QByteArray&) { return line::Verdict::decline("near the Sun"); });
    QVERIFY(rig.start(true));
    Program first(rig.link), second(rig.secondLink);
    QVERIFY(first.ok() && second.ok());
    QStringList log;
    declinedLog = &log;
    // The handler back however the test ends.
    const std::unique_ptr<void, void (*)(void*)> restore(
        reinterpret_cast<void*>(qInstallMessageHandler(keepDeclined)), [](void* previous) {
            qInstallMessageHandler(reinterpret_cast<QtMessageHandler>(previous));
            declinedLog = nullptr;
        });
    // Each program's GOTO at a time of the test's clock (ms): logged or not.
    const struct {
        Program* program;
        LineQueue::Millis at;
        bool logged;
    } cases[] = {
        {&first, 1000, true},   {&first, 1001, false},  {&second, 30000, true},
        {&first, 60999, false}, {&first, 61000, true},  {&second, 89999, false},
        {&second, 90000, true}, {&first, 121000, true},
    };
    QStringList expected;
    qsizetype answers[2] = {0, 0};
    for (const auto& c : cases) {
        rig.now = c.at;
        const bool isFirst = c.program == &first;
        QVERIFY(c.program->send("R12AB,4000"));
        ++answers[isFirst ? 0 : 1];
        QTRY_COMPARE(c.program->got().size(), answers[isFirst ? 0 : 1]);
        if (c.logged)
            expected << QStringLiteral(
                            "client %1 frame 52 31 32 41 42 2c 34 30 30 30 declined (near "
                            "the Sun): not sent, answered \"#\"")
                            .arg(isFirst ? 1 : 2);
    }
    QCOMPARE(log, expected);
    QCOMPARE(first.got(), QByteArray(5, '#'));
    QCOMPARE(second.got(), QByteArray(3, '#'));
    QCOMPARE(rig.hand.take(), QByteArray());
}

QTEST_GUILESS_MAIN(SharedLineTest)
#include "test_shared_line.moc"
