// Port names and the start-up probe of the ports.
#include "platform/ComPorts.h"
#include "platform/ComPort.h"
#include "tests/support/FakePty.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace caelidor;

namespace {

QByteArray overrideName(int number) {
    return "CAELIDOR_COM" + QByteArray::number(number);
}

// Numbers the probe walks through.
constexpr int kProbed[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// Keeps the machine's own serial devices out of the probe.
void pointEveryPortAtNothing() {
    for (int n : kProbed)
        qputenv(overrideName(n), "/nonexistent/caelidor-test/tty" + QByteArray::number(n));
}

} // namespace

class ComPortsTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        for (int n = 0; n <= 255; ++n)
            qunsetenv(overrideName(n));
    }
    void cleanup() { init(); }

    void deviceName_data() {
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("overridden");
        QTest::addColumn<QString>("overridePath");
        QTest::addColumn<QString>("expected");

        QTest::newRow("COM0 has no device") << 0 << -1 << QString() << QString();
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
        TComPort port;
        port.SetPort(number);
        QCOMPARE(port.DevicePath(), expected);
    }

    void enumListsOpenablePortsInOrder() {
        pointEveryPortAtNothing();
        FakePty com0, com3, com12;
        QVERIFY(com0.ok() && com3.ok() && com12.ok());
        // Set out of order: the list must follow the numbers, not the environment.
        qputenv(overrideName(12), com12.slavePath());
        qputenv(overrideName(0), com0.slavePath());
        qputenv(overrideName(3), com3.slavePath());

        QStringList list{QStringLiteral("COM99")};
        EnumComPorts(list);
        QCOMPARE(list, (QStringList{"COM0", "COM3", "COM12"}));

        qputenv(overrideName(3), "/nonexistent/caelidor-test/unplugged");
        EnumComPorts(list);
        QCOMPARE(list, (QStringList{"COM0", "COM12"}));
    }

    void enumSkipsPortHeldByTComPort() {
        pointEveryPortAtNothing();
        FakePty pty;
        QVERIFY(pty.ok());
        qputenv(overrideName(3), pty.slavePath());

        TComPort holder;
        holder.SetPort(3);
        holder.Open();
        QStringList list;
        EnumComPorts(list);
        QCOMPARE(list, QStringList());

        // The probe must not disturb the port it found taken.
        QSignalSpy rx(&holder, &TComPort::RxChar);
        QVERIFY(pty.write("#"));
        QVERIFY(rx.wait(5000));
        QByteArray got;
        holder.ReadStr(got, rx.last().at(0).toInt());
        QCOMPARE(got, QByteArray("#"));

        holder.Close();
        EnumComPorts(list);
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
            const int fd = ::open(path.constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) continue;
            serial_struct info{};
            if (::ioctl(fd, TIOCGSERIAL, &info) == 0) {
                uart = QString::fromLatin1(path);
                hasUart = info.type != PORT_UNKNOWN;
            }
            ::close(fd);
        }
        if (uart.isEmpty()) QSKIP("this machine has no /dev/ttyS0-3 that answers TIOCGSERIAL");

        QTemporaryDir dir;
        QString path = uart;
        if (throughLink) {
            path = dir.filePath(QStringLiteral("nexstar"));
            QVERIFY(QFile::link(uart, path));
        }
        pointEveryPortAtNothing();
        qputenv(overrideName(5), QFile::encodeName(path));

        QStringList list;
        EnumComPorts(list);
        QCOMPARE(list, hasUart ? QStringList{"COM5"} : QStringList());
    }
};

QTEST_GUILESS_MAIN(ComPortsTest)
#include "ComPortsTest.moc"
