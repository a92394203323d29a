// Port names and the start-up probe of the ports.
#include "platform/ComPorts.h"
#include "platform/SerialPort.h"
#include "tests/support/FakePty.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <linux/serial.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace caelidor;

namespace {

// Number 3 gives CAELIDOR_COM3, the variable that replaces the device of COM3.
QByteArray overrideName(int number) {
    return "CAELIDOR_COM" + QByteArray::number(number);
}

// Numbers the probe walks through.
constexpr int kProbed[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// Keeps the machine's own serial devices out of the probe.
void pointEveryPortAtNothing() {
    // An override replaces the built-in device, so a path that cannot be opened takes the port off
    // the list. Tests call this first and then point the ports they want at something real; the
    // other order would wipe their own settings.
    for (int n : kProbed)
        qputenv(overrideName(n), "/nonexistent/caelidor-test/tty" + QByteArray::number(n));
}

// What a COM entry of the environment names, for the probe.
enum class Entry {
    FreePty,
    PtyInExclusiveMode,
    PtyWithFlock,
    // The lock file names a process that is still running.
    PtyWithLiveLock,
    // The lock file names a process that has ended, so it no longer holds the line.
    PtyWithStaleLock,
    PlainFile,
    Fifo,
    Folder,
    DevNull,
    TcpBridge,
    TcpWithoutPort,
};

// A loopback TCP listener nobody accepts on: shows whether anyone connected.
struct Listener {
    // Binding to port 0 lets the kernel choose a free one, which getsockname then reads back. If a
    // step fails, port stays 0, and the test checks for that before going on.
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), size) != 0 ||
            ::listen(fd, 4) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return;
        port = ntohs(a.sin_port);
    }
    ~Listener() {
        if (fd >= 0) ::close(fd);
    }
    // The kernel completes connections into the backlog without any accept, so even a brief
    // contact leaves a trace here. The socket does not block, so an empty queue returns at once.
    // Each call takes one connection off the queue.
    bool connectionPending() const {
        const int c = ::accept(fd, nullptr, nullptr);
        if (c >= 0) ::close(c);
        return c >= 0;
    }
    int fd = -1;
    int port = 0;
};

} // namespace

// The tests steer the port table through environment variables, then compare what the name lookup
// and the probe make of them. The environment belongs to the whole process, so it is cleared
// around every test.
class ComPortsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before every test function and every data row. It goes up to 255 because
    // the rows below also override numbers past the table, such as 200.
    void init() {
        for (int n = 0; n <= 255; ++n)
            qunsetenv(overrideName(n));
    }
    void cleanup() { init(); }

    void deviceName_data() {
        QTest::addColumn<int>("number");
        // The port to override, or -1 for none. It is separate from the port asked for, so that a
        // row can show that one override leaves another port alone.
        QTest::addColumn<int>("overridden");
        QTest::addColumn<QString>("overridePath");
        QTest::addColumn<QString>("expected");

        QTest::newRow("COM0 has no device") << 0 << -1 << QString() << QString();
        // The rows for COM1 to COM12 take the ends of each group of four, where an offset wrong by
        // one would show: COM4 is ttyUSB3 and COM5 is already ttyS0.
        QTest::newRow("COM1 first USB adapter") << 1 << -1 << QString() << "/dev/ttyUSB0";
        QTest::newRow("COM4 last USB adapter") << 4 << -1 << QString() << "/dev/ttyUSB3";
        QTest::newRow("COM5 first UART") << 5 << -1 << QString() << "/dev/ttyS0";
        QTest::newRow("COM8 last UART") << 8 << -1 << QString() << "/dev/ttyS3";
        QTest::newRow("COM9 first ACM modem") << 9 << -1 << QString() << "/dev/ttyACM0";
        QTest::newRow("COM12 last ACM modem") << 12 << -1 << QString() << "/dev/ttyACM3";
        QTest::newRow("COM13 past the table") << 13 << -1 << QString() << QString();
        QTest::newRow("COM255 past the table") << 255 << -1 << QString() << QString();
        QTest::newRow("override replaces a table row")
            << 3 << 3 << "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"
            << "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0";
        QTest::newRow("override gives COM0 a device") << 0 << 0 << "/dev/pts/7"
                                                      << "/dev/pts/7";
        QTest::newRow("override past the table") << 200 << 200 << "/tmp/nexstar"
                                                 << "/tmp/nexstar";
        QTest::newRow("override of COM2 leaves COM3 alone") << 3 << 2 << "/tmp/nexstar"
                                                            << "/dev/ttyUSB2";
        // The variable name for COM1 is a prefix of the one for COM10, so a lookup that matched
        // only the beginning would go wrong here.
        QTest::newRow("override of COM1 is not one of COM10") << 10 << 1 << "/tmp/nexstar"
                                                              << "/dev/ttyACM1";
    }

    void deviceName() {
        QFETCH(int, number);
        QFETCH(int, overridden);
        QFETCH(QString, overridePath);
        QFETCH(QString, expected);
        if (overridden >= 0) qputenv(overrideName(overridden), overridePath.toLocal8Bit());

        QCOMPARE(comDeviceName(number), expected);
        // The port object must give the same path as the free function. It is never opened, so the
        // devices need not exist.
        SerialPort port;
        port.setPortNumber(number);
        QCOMPARE(port.devicePath(), expected);
    }

    void enumListsOpenablePortsInOrder() {
        pointEveryPortAtNothing();
        FakePty com0, com3, com12;
        QVERIFY(com0.ok() && com3.ok() && com12.ok());
        // Set out of order: the list must follow the numbers, not the environment.
        qputenv(overrideName(12), com12.slavePath());
        qputenv(overrideName(0), com0.slavePath());
        qputenv(overrideName(3), com3.slavePath());

        // The entry already in the list must be gone afterwards: the call replaces the contents
        // and does not append.
        QStringList list{QStringLiteral("COM99")};
        listAvailablePorts(list);
        QCOMPARE(list, (QStringList{"COM0", "COM3", "COM12"}));

        // The second call has to look at the ports afresh, so a device that has gone away drops
        // out while its neighbours stay.
        qputenv(overrideName(3), "/nonexistent/caelidor-test/unplugged");
        listAvailablePorts(list);
        QCOMPARE(list, (QStringList{"COM0", "COM12"}));
    }

    void enumSkipsPortHeldByTComPort() {
        pointEveryPortAtNothing();
        FakePty pty;
        QVERIFY(pty.ok());
        qputenv(overrideName(3), pty.slavePath());

        // The holder lives in the same process as the probe, so the hold must also work between
        // two opens of one program.
        SerialPort holder;
        holder.setPortNumber(3);
        holder.open();
        QStringList list;
        listAvailablePorts(list);
        QCOMPARE(list, QStringList());

        // The probe must not disturb the port it found taken.
        QSignalSpy rx(&holder, &SerialPort::received);
        // A byte sent after the probe must still reach the holder, which shows that its line is
        // open and being read.
        QVERIFY(pty.write("#"));
        QVERIFY(rx.wait(5000));
        QByteArray got;
        // The signal's argument is the number of bytes to read.
        holder.read(got, rx.last().at(0).toInt());
        QCOMPARE(got, QByteArray("#"));

        // Closing gives up the hold, so the same port is offered again.
        holder.close();
        listAvailablePorts(list);
        QCOMPARE(list, QStringList{"COM3"});
    }

    // A ttyS slot without a UART opens but can carry nothing; one with a UART is a port.
    void enumJudgesUartSlots_data() {
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("device node") << false;
        QTest::newRow("symbolic link to it") << true;
    }

    void enumJudgesUartSlots() {
        QFETCH(bool, throughLink);
        QString uart;
        bool hasUart = false;
        for (int k = 0; k < 4 && uart.isEmpty(); ++k) {
            const QByteArray path = "/dev/ttyS" + QByteArray::number(k);
            // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the port
            // from becoming the test's controlling terminal.
            const int fd = ::open(path.constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) continue;
            serial_struct info{};
            if (::ioctl(fd, TIOCGSERIAL, &info) == 0) {
                uart = QString::fromLatin1(path);
                // The driver answers for an empty slot too, with the type PORT_UNKNOWN. The first
                // slot that answers is used either way, so the expected list depends on the
                // machine.
                hasUart = info.type != PORT_UNKNOWN;
            }
            ::close(fd);
        }
        if (uart.isEmpty()) QSKIP("this machine has no /dev/ttyS0-3 that answers TIOCGSERIAL: a machine or virtual machine with a serial port has one");

        QTemporaryDir dir;
        QString path = uart;
        if (throughLink) {
            // The link's name says nothing of ttyS, so the probe has to judge the device behind
            // the path and not its spelling.
            path = dir.filePath(QStringLiteral("nexstar"));
            QVERIFY(QFile::link(uart, path));
        }
        pointEveryPortAtNothing();
        qputenv(overrideName(5), QFile::encodeName(path));

        QStringList list;
        listAvailablePorts(list);
        QCOMPARE(list, hasUart ? QStringList{"COM5"} : QStringList());
    }

    // The probe applies open()'s tests: a held line or something that is no terminal is
    // not offered; a bridge is offered without being contacted.
    void enumListsOnlyFreeTerminalsAndBridges_data() {
        QTest::addColumn<Entry>("entry");
        QTest::addColumn<bool>("listed");
        QTest::newRow("free pty") << Entry::FreePty << true;
        QTest::newRow("pty in another program's exclusive mode")
            << Entry::PtyInExclusiveMode << false;
        QTest::newRow("pty under another program's flock") << Entry::PtyWithFlock << false;
        QTest::newRow("pty with a live UUCP lock") << Entry::PtyWithLiveLock << false;
        QTest::newRow("pty with a stale UUCP lock") << Entry::PtyWithStaleLock << true;
        QTest::newRow("plain file") << Entry::PlainFile << false;
        QTest::newRow("FIFO") << Entry::Fifo << false;
        QTest::newRow("folder") << Entry::Folder << false;
        QTest::newRow("/dev/null") << Entry::DevNull << false;
        QTest::newRow("tcp bridge") << Entry::TcpBridge << true;
        QTest::newRow("tcp without port") << Entry::TcpWithoutPort << false;
    }

    void enumListsOnlyFreeTerminalsAndBridges() {
        QFETCH(Entry, entry);
        QFETCH(bool, listed);
        pointEveryPortAtNothing();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Locks are looked for in this temporary folder, so the test neither reads nor writes the
        // system's own.
        qputenv("CAELIDOR_LOCK_DIR", QFile::encodeName(dir.filePath("lock")));
        QVERIFY(QDir(dir.path()).mkdir("lock"));
        FakePty pty;
        QVERIFY(pty.ok());
        // Plays the other program, and stays open in every row. A second open descriptor alone
        // must therefore not take a port off the list, as the free pty shows.
        const int holder = ::open(pty.slavePath().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(holder >= 0);
        // A failing QVERIFY returns from the function early, so the clean-up hangs on scope
        // guards.
        const auto closeHolder = qScopeGuard([holder] { ::close(holder); });
        // The lock is named after the last part of the device path: /dev/pts/7 gives LCK..7.
        const QString lockFile =
            dir.filePath("lock/LCK.." + QFileInfo(QString(pty.slavePath())).fileName());
        const auto writeLock = [&](pid_t pid) {
            QFile f(lockFile);
            // The process number is padded to ten characters and ends with a newline, 11 bytes in
            // all: 4321 becomes six spaces, four digits and the newline. The file is closed, and
            // so written out, when the lambda returns.
            return f.open(QIODevice::WriteOnly) &&
                   f.write(QByteArray::number(pid).rightJustified(10, ' ') + '\n') == 11;
        };
        // The child only sleeps. It supplies the number of a live process other than the test
        // itself, and its endless loop keeps it from running on into the test's code.
        pid_t child = ::fork();
        if (child == 0)
            for (;;)
                ::pause();
        const auto endChild = qScopeGuard([&] {
            // A failed fork leaves -1 here, and kill with -1 would signal every process the user
            // may signal. The stale lock row sets the same value once its child is gone.
            if (child <= 0) return;
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        });
        Listener bridge;
        QVERIFY(bridge.port > 0);

        QByteArray name = pty.slavePath();
        const QByteArray file = QFile::encodeName(dir.filePath("nexstar"));
        switch (entry) {
        case Entry::FreePty:
            break;
        case Entry::PtyInExclusiveMode:
            QCOMPARE(::ioctl(holder, TIOCEXCL), 0);
            break;
        case Entry::PtyWithFlock:
            // A flock belongs to the open file description, so it also conflicts with another open
            // from this same process.
            QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);
            break;
        case Entry::PtyWithLiveLock:
            QVERIFY(writeLock(child));
            break;
        case Entry::PtyWithStaleLock:
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            // The child must be reaped as well as killed before this: a zombie still has its
            // process number and would pass for alive.
            QVERIFY(writeLock(child));
            child = -1;
            break;
        case Entry::PlainFile:
            QVERIFY(QFile(dir.filePath("nexstar")).open(QIODevice::WriteOnly));
            name = file;
            break;
        case Entry::Fifo:
            // Nobody has the other end open, so a probe that opened it in blocking mode would hang
            // the test.
            QCOMPARE(::mkfifo(file.constData(), 0600), 0);
            name = file;
            break;
        case Entry::Folder:
            QVERIFY(QDir(dir.path()).mkdir("nexstar"));
            name = file;
            break;
        case Entry::DevNull:
            // Opens without trouble and is a character device, but not a terminal.
            name = "/dev/null";
            break;
        case Entry::TcpBridge:
            name = "tcp://127.0.0.1:" + QByteArray::number(bridge.port);
            break;
        case Entry::TcpWithoutPort:
            name = "tcp://127.0.0.1";
            break;
        }
        qputenv(overrideName(3), name);

        QStringList list;
        listAvailablePorts(list);
        QCOMPARE(list, listed ? QStringList{"COM3"} : QStringList());
        // No start-up traffic to a remote device.
        QVERIFY(!bridge.connectionPending());
        // The probe leaves every hold as it found it.
        int exclusive = -1;
        // Asked through the holder's descriptor, since the exclusive flag belongs to the terminal
        // and not to one open of it. A probe that set the flag and left it would show as 1 in the
        // other rows, and one that cleared it as 0 in the exclusive row.
        QCOMPARE(::ioctl(holder, TIOCGEXCL, &exclusive), 0);
        QCOMPARE(exclusive, entry == Entry::PtyInExclusiveMode ? 1 : 0);
    }
};

// Runs without a display, but with the event loop that waiting for the port's signal needs.
QTEST_GUILESS_MAIN(ComPortsTest)
#include "ComPortsTest.moc"
