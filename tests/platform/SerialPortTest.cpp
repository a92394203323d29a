// The serial port against a real pseudo-terminal: the test plays the hand control.
#include "platform/SerialPort.h"
#include "platform/ErrorBox.h"
#include "tests/platform/PortTestSupport.h"
#include "tests/support/FakePty.h"
#include "tests/support/Helpers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace caelidor;

namespace {

constexpr int kComNumber = 3;

QString messageOf(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// The message open() fails with, or an empty text when it succeeds.
QString openFailure(SerialPort& port) {
    try {
        port.open();
    } catch (const PortError& e) {
        return messageOf(e);
    }
    return {};
}

// A process of its own, for a lock file that names a live or a dead program.
class OtherProcess {
public:
    OtherProcess() {
        pid_ = ::fork();
        if (pid_ == 0)
            for (;;)
                ::pause();
    }
    ~OtherProcess() { end(); }
    pid_t pid() const { return pid_; }
    // Afterwards pid() names a dead process.
    void end() {
        if (pid_ <= 0 || ended_) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        ended_ = true;
    }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
};

// How another program holds a line.
enum class Hold { ExclusiveMode, Flock, LiveUucpLock };

// What minicom or ser2net write: the PID in ten characters and a newline.
QByteArray lockText(pid_t pid) {
    return QByteArray::number(pid).rightJustified(10, ' ') + '\n';
}

} // namespace

class SerialPortTest : public QObject {
    Q_OBJECT

    QStringList errors_;
    // What the port reported to its owner; a test may answer it like a modal box.
    std::function<void(const QString&)> onError_;
    QStringList boxes_;
    std::unique_ptr<FakePty> pty_;
    std::unique_ptr<QTemporaryDir> lockDir_;

    // A fresh pseudo-terminal as COM3 and a port set to it.
    bool attach(SerialPort& port) {
        pty_ = std::make_unique<FakePty>();
        if (!pty_->ok()) return false;
        qputenv("CAELIDOR_COM3", pty_->slavePath());
        port.setPortNumber(kComNumber);
        connect(&port, &SerialPort::errorOccurred, this, [this](const QString& m) { onError_(m); });
        return true;
    }

    // The pty's UUCP lock file in the test's lock folder.
    QString lockPath() const {
        return lockDir_->filePath("LCK.." + QFileInfo(QString(pty_->slavePath())).fileName());
    }
    QByteArray lockFile() const {
        QFile f(lockPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool writeLockFile(const QByteArray& text) const {
        QFile f(lockPath());
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
    }

    termios lineSettings() const {
        // A pty master reports and sets the termios of its slave.
        termios t{};
        ::tcgetattr(pty_->master(), &t);
        return t;
    }

private slots:
    void init() {
        errors_.clear();
        boxes_.clear();
        onError_ = [this](const QString& message) { errors_ << message; };
        // The port reports to its owner and never opens a box itself.
        setErrorSink([this](const QString& message) { boxes_ << message; });
        for (int n = 0; n <= 12; ++n)
            qunsetenv("CAELIDOR_COM" + QByteArray::number(n));
        lockDir_ = std::make_unique<QTemporaryDir>();
        qputenv("CAELIDOR_LOCK_DIR", QFile::encodeName(lockDir_->path()));
    }
    void cleanup() {
        pty_.reset();
        QCOMPARE(boxes_, QStringList());
    }
    void cleanupTestCase() { setErrorSink({}); }

    void lineSettingsAppliedAndRestored() {
        SerialPort port;
        QVERIFY(attach(port));
        // Leave the device cooked and at another speed, as a previous program might.
        // (A pty forces CS8 without parity whatever it is told, so those are not tried.)
        termios before = lineSettings();
        ::cfsetispeed(&before, B4800);
        ::cfsetospeed(&before, B4800);
        before.c_cflag |= CSTOPB | CRTSCTS;
        before.c_iflag |= IXON | IXOFF | ICRNL;
        before.c_lflag |= ICANON | ECHO | ISIG;
        before.c_oflag |= OPOST | ONLCR;
        QCOMPARE(::tcsetattr(pty_->master(), TCSANOW, &before), 0);

        port.open();
        QVERIFY(port.isOpen());
        const termios t = lineSettings();
        QCOMPARE(::cfgetispeed(&t), speed_t(B9600));
        QCOMPARE(::cfgetospeed(&t), speed_t(B9600));
        QCOMPARE(t.c_cflag & CSIZE, tcflag_t(CS8));
        QCOMPARE(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
        QCOMPARE(t.c_cflag & CREAD, tcflag_t(CREAD));
        QCOMPARE(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP), tcflag_t(0));
        QCOMPARE(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), tcflag_t(0));
        QCOMPARE(t.c_oflag & OPOST, tcflag_t(0));
        QCOMPARE(int(t.c_cc[VMIN]), 1);
        QCOMPARE(int(t.c_cc[VTIME]), 0);

        port.close();
        QVERIFY(!port.isOpen());
        const termios after = lineSettings();
        QCOMPARE(::cfgetospeed(&after), speed_t(B4800));
        QCOMPARE(after.c_cflag & (CSTOPB | CRTSCTS), tcflag_t(CSTOPB | CRTSCTS));
        QCOMPARE(after.c_iflag & (IXON | IXOFF), tcflag_t(IXON | IXOFF));
        QCOMPARE(after.c_lflag & (ICANON | ECHO), tcflag_t(ICANON | ECHO));
    }

    void bytesReachTheLineUnchanged_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("asText");
        QTest::newRow("position request") << QByteArray("Z") << true;
        QTest::newRow("GOTO") << QByteArray("B0000,0000") << false;
        QTest::newRow("slew with NULs and XON")
            << QByteArray("\x50\x03\x11\x06\x00\x3C\x00\x00", 8) << false;
        QTest::newRow("tracking mode none") << QByteArray("\x54\x00", 2) << false;
        QTest::newRow("ETX XON XOFF 0xFF CR LF")
            << QByteArray("\x00\x03\x11\x13\xFF\r\n", 7) << false;
        QByteArray every(256, '\0');
        for (int i = 0; i < 256; ++i)
            every[i] = char(i);
        QTest::newRow("every byte value as text") << every << true;
    }

    void bytesReachTheLineUnchanged() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, asText);
        SerialPort port;
        QVERIFY(attach(port));
        port.open();

        const int written = asText ? port.writeAll(bytes, true)
                                   : port.write(QByteArray(bytes).constData(), bytes.size());
        QCOMPARE(written, bytes.size());
        QCOMPARE(pty_->read(bytes.size()), bytes);
    }

    void receivedBytesWithoutNul_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("position reply") << QByteArray("12AB,4000#") << QByteArray("12AB,4000#");
        QTest::newRow("NUL bytes dropped") << QByteArray("\x00"
                                                         "12\x00\x00"
                                                         "34#\x00",
                                                         9)
                                           << QByteArray("1234#");
        QTest::newRow("line-control bytes pass") << QByteArray("\x03\x11\x13\r\n\x7f\x04\x1a\xff")
                                                 << QByteArray("\x03\x11\x13\r\n\x7f\x04\x1a\xff");
    }

    void receivedBytesWithoutNul() {
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, expected);
        SerialPort port;
        QVERIFY(attach(port));
        port.open();
        Receiver receiver(port);

        QVERIFY(pty_->write(sent));
        QTRY_COMPARE_WITH_TIMEOUT(receiver.received.size(), expected.size(), 5000);
        QCOMPARE(receiver.received, expected);
        QVERIFY2(receiver.countsMatched, "received's count differs from what waits in the queue");
    }

    void readStrTakesAtMostWhatWaits() {
        SerialPort port;
        QVERIFY(attach(port));
        port.open();
        QSignalSpy rx(&port, &SerialPort::received);
        QVERIFY(pty_->write("ABCDEF"));
        QTRY_VERIFY_WITH_TIMEOUT(!rx.isEmpty() && rx.last().at(0).toInt() == 6, 5000);

        QByteArray text;
        QCOMPARE(port.read(text, 2), 2);
        QCOMPARE(text, QByteArray("AB"));
        QCOMPARE(port.read(text, 100), 4);
        QCOMPARE(text, QByteArray("CDEF"));
        QCOMPARE(port.read(text, 5), 0);
        QCOMPARE(text, QByteArray());
    }

    void secondPortOnSameDeviceRefused() {
        SerialPort first, second;
        QVERIFY(attach(first));
        second.setPortNumber(kComNumber);
        first.open();

        try {
            second.open();
            QFAIL("a second open of a held device succeeded");
        } catch (const PortOpenError& e) {
            QCOMPARE(messageOf(e), QStringLiteral("Unable to open com port: 16"));
        }
        QVERIFY(!second.isOpen());
        QVERIFY(first.isOpen());
        // The refused open must leave the holder's line as it was.
        QCOMPARE(first.writeAll("Z"), 1);
        QCOMPARE(pty_->read(1), QByteArray("Z"));

        first.close();
        second.open();
        QVERIFY(second.isOpen());
    }

    void openWithoutDevice_data() {
        QTest::addColumn<int>("number");
        QTest::addColumn<QByteArray>("device");
        QTest::newRow("COM0 has no device") << 0 << QByteArray();
        QTest::newRow("COM13 past the table") << 13 << QByteArray();
        QTest::newRow("named device missing") << 7 << QByteArray("/nonexistent/caelidor/tty");
    }

    void openWithoutDevice() {
        QFETCH(int, number);
        QFETCH(QByteArray, device);
        if (!device.isEmpty()) qputenv("CAELIDOR_COM" + QByteArray::number(number), device);
        SerialPort port;
        port.setPortNumber(number);
        try {
            port.open();
            QFAIL("open() succeeded without a device");
        } catch (const PortOpenError& e) {
            QCOMPARE(messageOf(e), QStringLiteral("Unable to open com port: 2"));
        }
        QVERIFY(!port.isOpen());
        qunsetenv("CAELIDOR_COM" + QByteArray::number(number));
    }

    void writeWhileClosedFails() {
        SerialPort port;
        QVERIFY(attach(port));
        // Our own end of the slave, to put a marker on the line afterwards.
        const int marker = ::open(pty_->slavePath().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(marker >= 0);
        const auto closeMarker = qScopeGuard([marker] { ::close(marker); });

        const char frame[] = {0x54, 0x01};
        for (bool openedBefore : {false, true}) {
            if (openedBefore) {
                port.open();
                port.close();
            }
            try {
                port.write(frame, sizeof frame);
                QFAIL("write on a closed port succeeded");
            } catch (const PortIoError& e) {
                QCOMPARE(messageOf(e), QStringLiteral("Operation failed: 9"));
            }
            try {
                port.writeAll("Z", true);
                QFAIL("writeAll on a closed port succeeded");
            } catch (const PortIoError& e) {
                QCOMPARE(messageOf(e), QStringLiteral("Operation failed: 9"));
            }
        }
        // Anything the failed writes let through would come before the marker.
        QVERIFY(FakePty::writeAll(marker, "M", 5000));
        QCOMPARE(pty_->read(1), QByteArray("M"));
    }

    void closeThenOpenAgain() {
        SerialPort port;
        QVERIFY(attach(port));
        port.close(); // closed already: nothing happens
        port.open();
        port.open(); // open already: closes first, so its own lock cannot refuse it
        QVERIFY(port.isOpen());
        port.close();
        QVERIFY(!port.isOpen());
        port.close();
        QVERIFY(!port.isOpen());

        port.open();
        QVERIFY(port.isOpen());
        Receiver receiver(port);
        QVERIFY(pty_->write("0000,4000#"));
        QTRY_COMPARE_WITH_TIMEOUT(receiver.received, QByteArray("0000,4000#"), 5000);
        QCOMPARE(port.writeAll("E"), 1);
        QCOMPARE(pty_->read(1), QByteArray("E"));
        QVERIFY(errors_.isEmpty());
    }

    // A write never waits: what the kernel does not take is kept and written as the other
    // side reads, with the event loop running meanwhile.
    void largeWriteNeverWaits() {
        SerialPort port;
        QVERIFY(attach(port));
        port.open();
        // Far more than a pty buffers: the kernel takes it in parts while the other side reads.
        QByteArray bytes(256 * 1024, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7 + i / 251) & 0xFF);
        QElapsedTimer clock;
        clock.start();
        const int written = port.write(bytes.constData(), bytes.size());
        QVERIFY2(clock.elapsed() < 100, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(written, bytes.size());
        QVERIFY(port.keptBytes() > 0);
        QVERIFY2(!port.canWrite(), "bytes kept wait ahead of any other");
        QByteArray drained;
        QTRY_VERIFY_WITH_TIMEOUT((drained += pty_->take(), drained.size() == bytes.size()), 20000);
        QVERIFY(drained == bytes);
        QCOMPARE(port.keptBytes(), 0);
    }

    // Nobody reads: the write is kept, never waited for; a write after the time-out (1000 ms
    // plus 100 ms per byte kept) fails, and the kept bytes are given up.
    void writeTimesOutOnStuckLine() {
        SerialPort port;
        QVERIFY(attach(port));
        const int filler = ::open(pty_->slavePath().constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
        QVERIFY(filler >= 0);
        const auto closeFiller = qScopeGuard([filler] { ::close(filler); });
        port.open();

        // Nobody reads the master: fill the line until no more room turns up.
        const QByteArray block(4096, 'x');
        for (;;) {
            while (::write(filler, block.constData(), block.size()) > 0) {
            }
            pollfd p{filler, POLLOUT, 0};
            if (::poll(&p, 1, 200) == 0) break;
        }

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(port.write("Z", 1), 1);
        QVERIFY2(clock.elapsed() < 100, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(port.keptBytes(), 1);
        // The time is the fact here: a kept byte times out 1,000 ms plus 100 ms a byte after
        // it was kept. 50 ms either side of that leaves room for a loaded machine's timers.
        QTest::qWait(1000 + 100 - 50);
        QCOMPARE(port.write("Y", 1), 1); // not yet timed out
        QTest::qWait(100);
        try {
            port.write("X", 1);
            QFAIL("a write on a line stuck past the time-out succeeded");
        } catch (const PortIoError& e) {
            QCOMPARE(messageOf(e), QStringLiteral("Operation failed: 110"));
        }
        QCOMPARE(port.keptBytes(), 0);
    }

    void hangUpReportedOnceAndPortCloses() {
        SerialPort port;
        QVERIFY(attach(port));
        port.open();
        QSignalSpy lost(&port, &SerialPort::lineLost);
        bool connectedAtLoss = true;
        connect(&port, &SerialPort::lineLost, this, [&] { connectedAtLoss = port.isOpen(); });

        pty_->hangUp();
        QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 5000);
        QVERIFY(!port.isOpen());
        QVERIFY(!connectedAtLoss);
        QCOMPARE(errors_, QStringList{"Operation aborted: 5"});

        // A notifier left on a hung-up line would fire without end.
        const double cpu = cpuMsOverEventLoop(300);
        QVERIFY2(cpu < 60, qPrintable(QStringLiteral("%1 ms of CPU in 300 ms idle").arg(cpu)));
        QCOMPARE(lost.size(), 1);
        QCOMPARE(errors_.size(), 1);

        QVERIFY_THROWS_NO_EXCEPTION(port.close());
        QVERIFY_THROWS_EXCEPTION(PortIoError, port.writeAll("Z"));
    }

    void writeToAVanishedDeviceClosesThePort() {
        SerialPort port;
        QVERIFY(attach(port));
        port.open();
        QSignalSpy lost(&port, &SerialPort::lineLost);
        pty_->hangUp();
        // Before the read side has noticed: the write fails and the port lets go.
        try {
            port.writeAll("Z");
            QFAIL("a write to a hung-up line succeeded");
        } catch (const PortIoError& e) {
            QCOMPARE(QString::fromLatin1(e.what()), QStringLiteral("Operation failed: 5"));
        }
        QVERIFY(!port.isOpen());
        QCOMPARE(lost.size(), 1);
        // The line has hung up already: one pass of the event loop would deliver a notifier
        // still watching it.
        QCoreApplication::processEvents();
        QCOMPARE(lost.size(), 1);
        QCOMPARE(errors_, QStringList()); // the caller shows the write error, nothing else
    }

    void closeAfterDeviceVanished() {
        SerialPort port;
        QVERIFY(attach(port));
        port.open();
        QSignalSpy lost(&port, &SerialPort::lineLost);
        pty_->hangUp();
        QVERIFY_THROWS_NO_EXCEPTION(port.close());
        QVERIFY(!port.isOpen());
        QCoreApplication::processEvents();
        QCOMPARE(lost.size(), 0);
        QCOMPARE(errors_, QStringList());
    }

    void handlerExceptionReachesTheOwner() {
        SerialPort port;
        QVERIFY(attach(port));
        port.open();
        QByteArray got;
        connect(&port, &SerialPort::received, this, [&](int inQue) {
            QByteArray text;
            port.read(text, inQue);
            got += text;
            if (text.contains('!')) throw PortIoError("Operation failed: ", 5);
        });

        QVERIFY(pty_->write("!"));
        QTRY_COMPARE_WITH_TIMEOUT(errors_, QStringList{"Operation failed: 5"}, 5000);
        QVERIFY(port.isOpen());
        // Reception carries on after the failed handler.
        QVERIFY(pty_->write("ok"));
        QTRY_COMPARE_WITH_TIMEOUT(got, QByteArray("!ok"), 5000);
    }

    void noReentryWhileErrorBoxIsOpen() {
        SerialPort port;
        QVERIFY(attach(port));
        port.open();
        int depth = 0;
        int deepest = 0;
        QByteArray got;
        connect(&port, &SerialPort::received, this, [&](int inQue) {
            ++depth;
            deepest = std::max(deepest, depth);
            const auto leave = qScopeGuard([&] { --depth; });
            QByteArray text;
            port.read(text, inQue);
            got += text;
            if (text.contains('!')) throw std::runtime_error("Reply refused");
        });
        // Like the real box: a modal loop, while the hand control keeps talking.
        double cpuInBox = -1;
        QByteArray gotWhileBoxOpen;
        onError_ = [&](const QString& message) {
            errors_ << message;
            pty_->write("more");
            cpuInBox = cpuMsOverEventLoop(200);
            gotWhileBoxOpen = got;
        };

        QVERIFY(pty_->write("!"));
        QTRY_COMPARE_WITH_TIMEOUT(got, QByteArray("!more"), 5000);
        QCOMPARE(errors_, QStringList{"Reply refused"});
        // What came while the box was up waits for it to close.
        QCOMPARE(gotWhileBoxOpen, QByteArray("!"));
        QCOMPARE(deepest, 1);
        QVERIFY2(cpuInBox >= 0 && cpuInBox < 60,
                 qPrintable(QStringLiteral("%1 ms of CPU while the box was open").arg(cpuInBox)));
    }

    // Another program holds the line: root's open passes TIOCEXCL, so each hold must
    // be refused by the port's own tests, and the holder's line left as it was.
    void refusedWhileAnotherProgramHoldsIt_data() {
        QTest::addColumn<Hold>("hold");
        QTest::newRow("exclusive mode (TIOCEXCL)") << Hold::ExclusiveMode;
        QTest::newRow("flock") << Hold::Flock;
        QTest::newRow("UUCP lock of a live process") << Hold::LiveUucpLock;
    }

    void refusedWhileAnotherProgramHoldsIt() {
        QFETCH(Hold, hold);
        SerialPort port;
        QVERIFY(attach(port));
        const int holder = ::open(pty_->slavePath().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(holder >= 0);
        const auto closeHolder = qScopeGuard([holder] { ::close(holder); });
        OtherProcess other;
        QVERIFY(other.pid() > 0);
        switch (hold) {
        case Hold::ExclusiveMode:
            QCOMPARE(::ioctl(holder, TIOCEXCL), 0);
            break;
        case Hold::Flock:
            QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);
            break;
        case Hold::LiveUucpLock:
            QVERIFY(writeLockFile(lockText(other.pid())));
            break;
        }

        QCOMPARE(openFailure(port), QStringLiteral("Unable to open com port: 16"));
        QVERIFY(!port.isOpen());
        int exclusive = -1;
        QCOMPARE(::ioctl(holder, TIOCGEXCL, &exclusive), 0);
        QCOMPARE(exclusive, hold == Hold::ExclusiveMode ? 1 : 0);
        QCOMPARE(lockFile(), hold == Hold::LiveUucpLock ? lockText(other.pid()) : QByteArray());

        // Once the other program lets go, the port is ours.
        switch (hold) {
        case Hold::ExclusiveMode:
            QCOMPARE(::ioctl(holder, TIOCNXCL), 0);
            break;
        case Hold::Flock:
            QCOMPARE(::flock(holder, LOCK_UN), 0);
            break;
        case Hold::LiveUucpLock:
            other.end();
            break;
        }
        QCOMPARE(openFailure(port), QString());
        QVERIFY(port.isOpen());
    }

    // While open the port holds a UUCP lock with its PID; it goes with the line.
    void uucpLockHeldWhileOpen_data() {
        QTest::addColumn<bool>("staleLockBefore");
        QTest::addColumn<bool>("endByHangUp");
        QTest::newRow("no lock before, closed") << false << false;
        QTest::newRow("stale lock of a dead process replaced, closed") << true << false;
        QTest::newRow("no lock before, line hung up") << false << true;
    }

    void uucpLockHeldWhileOpen() {
        QFETCH(bool, staleLockBefore);
        QFETCH(bool, endByHangUp);
        SerialPort port;
        QVERIFY(attach(port));
        if (staleLockBefore) {
            OtherProcess gone;
            gone.end();
            QVERIFY(writeLockFile(lockText(gone.pid())));
        }

        QCOMPARE(openFailure(port), QString());
        QCOMPARE(lockFile(), lockText(::getpid()));
        QCOMPARE(QFileInfo(lockPath()).permissions() & QFileDevice::ReadOther,
                 QFileDevice::ReadOther);
        if (endByHangUp) {
            QSignalSpy lost(&port, &SerialPort::lineLost);
            pty_->hangUp();
            QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 5000);
        } else {
            port.close();
        }
        QVERIFY(!QFileInfo::exists(lockPath()));
        // Nothing else is left in the lock folder (no temporary file).
        QCOMPARE(QDir(lockDir_->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void lockFolderNotWritableIsNoObstacle() {
        SerialPort port;
        QVERIFY(attach(port));
        qputenv("CAELIDOR_LOCK_DIR", "/nonexistent/caelidor-test/lock");
        QCOMPARE(openFailure(port), QString());
        QVERIFY(port.isOpen());
        QCOMPARE(port.writeAll("Z"), 1);
        QCOMPARE(pty_->read(1), QByteArray("Z"));
    }

    // Only terminals are ports: the component's state error, with "not a terminal".
    void nonTerminalRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("plain file") << "file";
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("folder") << "folder";
        QTest::newRow("/dev/null") << "null";
    }

    void nonTerminalRefused() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QString path = dir.filePath("nexstar");
        if (kind == "file") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (kind == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == "folder") {
            QVERIFY(QDir(dir.path()).mkdir("nexstar"));
        } else {
            path = "/dev/null";
        }
        qputenv("CAELIDOR_COM3", QFile::encodeName(path));
        SerialPort port;
        port.setPortNumber(kComNumber);
        QCOMPARE(openFailure(port), QStringLiteral("Unable to set com state: 25"));
        QVERIFY(!port.isOpen());
        QCOMPARE(QDir(lockDir_->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QVERIFY_THROWS_EXCEPTION(PortIoError, port.writeAll("Z"));
    }
};

QTEST_GUILESS_MAIN(SerialPortTest)
#include "SerialPortTest.moc"
