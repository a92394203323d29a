// The Windows serial port on real COM ports: under Wine, COM numbers mapped in Wine's
// registry to Linux pseudo-terminals whose far end this test holds over TCP (see
// wine_com.sh, which maps them and starts the program). The test plays the hand control.
#include "platform/ErrorBox.h"
#include "platform/SerialPort.h"
#include "tests/platform/PortTestSupport.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace caelidor;

namespace {

int portFromEnvironment(const char* name) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : -1;
}

// The far end of a mapped COM port: what the program writes arrives here, and what is
// written here arrives at the program. Closing it hangs the terminal up.
class FarEnd {
public:
    bool connectTo(const char* portVariable) {
        const int port = portFromEnvironment(portVariable);
        if (port <= 0) return false;
        socket_.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
        return socket_.waitForConnected(5000);
    }
    void send(const QByteArray& bytes) {
        socket_.write(bytes);
        socket_.flush();
    }
    // The next count bytes the program wrote (fewer if they do not come within 10 s).
    QByteArray take(qsizetype count) {
        QDeadlineTimer deadline(10000);
        while (pending_.size() < count && !deadline.hasExpired()) {
            if (!socket_.bytesAvailable()) socket_.waitForReadyRead(int(deadline.remainingTime()));
            pending_ += socket_.readAll();
        }
        const QByteArray next = pending_.left(count);
        pending_.remove(0, next.size());
        return next;
    }
    void hangUp() { socket_.close(); }

private:
    QTcpSocket socket_;
    QByteArray pending_;
};

QString openFailure(SerialPort& port) {
    try {
        port.open();
    } catch (const PortError& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace

class WineSerialPortTest : public QObject {
    Q_OBJECT

    int line_ = -1;
    QStringList boxes_;
    std::unique_ptr<FarEnd> far_;

    // The line's COM port opened, its far end held.
    bool openLine(SerialPort& port) {
        port.setPortNumber(line_);
        port.open();
        return port.isOpen();
    }

private slots:
    void initTestCase() {
        line_ = portFromEnvironment("CAELIDOR_WINECOM_LINE");
        if (line_ < 0) QSKIP("no COM port mapped: run through tests/platform/wine_com.sh");
        for (int n = 0; n <= 12; ++n)
            qunsetenv("CAELIDOR_COM" + QByteArray::number(n));
        setErrorSink([this](const QString& message) { boxes_ << message; });
        // One far end for the whole run: the bridge takes a single connection.
        far_ = std::make_unique<FarEnd>();
        QVERIFY2(far_->connectTo("CAELIDOR_WINECOM_LINE_PORT"), "the line's bridge took no connection");
    }
    void cleanup() { QCOMPARE(boxes_, QStringList()); }
    void cleanupTestCase() { setErrorSink({}); }

    // The fault seen under Wine: requests went out, no reply ever came back in.
    void repliesReachTheProgram() {
        SerialPort port;
        Receiver rx(port);
        QVERIFY(openLine(port));
        QCOMPARE(port.writeAll("Z"), 1);
        QCOMPARE(far_->take(1), QByteArray("Z"));
        far_->send("8000,4000#");
        QTRY_COMPARE_WITH_TIMEOUT(rx.received, QByteArray("8000,4000#"), 5000);
        QVERIFY(rx.countsMatched);
        // And the next one: the read is started again after each.
        far_->send("8001,");
        far_->send("4001#");
        QTRY_COMPARE_WITH_TIMEOUT(rx.received, QByteArray("8000,4000#8001,4001#"), 5000);
    }

    void burstLongerThanOneReadArrivesWholeAndInOrder() {
        SerialPort port;
        Receiver rx(port);
        QVERIFY(openLine(port));
        QByteArray burst;
        for (int i = 0; i < 3000; ++i)
            burst.append(char('A' + i % 26));
        far_->send(burst);
        QTRY_COMPARE_WITH_TIMEOUT(rx.received.size(), burst.size(), 10000);
        QCOMPARE(rx.received, burst);
        QVERIFY(rx.countsMatched);
    }

    void nulBytesDroppedUnlessKept_data() {
        QTest::addColumn<bool>("keep");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("dropped") << false << QByteArray("AB#");
        QTest::newRow("kept for a shared line") << true << QByteArray("A\0B#", 4);
    }
    void nulBytesDroppedUnlessKept() {
        QFETCH(bool, keep);
        QFETCH(QByteArray, expected);
        SerialPort port;
        port.setKeepNul(keep);
        Receiver rx(port);
        QVERIFY(openLine(port));
        far_->send(QByteArray("A\0B#", 4));
        QTRY_VERIFY_WITH_TIMEOUT(rx.received.endsWith('#'), 5000);
        QCOMPARE(rx.received, expected);
    }

    void closedAndOpenedAgainStillReceives() {
        SerialPort port;
        Receiver rx(port);
        QVERIFY(openLine(port));
        port.close();
        QVERIFY(!port.isOpen());
        QVERIFY(openLine(port));
        QCOMPARE(port.writeAll("V"), 1);
        QCOMPARE(far_->take(1), QByteArray("V"));
        far_->send(QByteArray("\x04\x0A#", 3));
        QTRY_COMPARE_WITH_TIMEOUT(rx.received, QByteArray("\x04\x0A#", 3), 5000);
    }

    // Wine reports the hang-up with its own code (ERROR_BROKEN_PIPE); Windows gives others
    // for an adapter pulled out. Either way: reported once, the port closed, no loop.
    void hangUpClosesThePortOnce() {
        const int number = portFromEnvironment("CAELIDOR_WINECOM_HANGUP");
        FarEnd hangup;
        QVERIFY(hangup.connectTo("CAELIDOR_WINECOM_HANGUP_PORT"));
        SerialPort port;
        QSignalSpy lost(&port, &SerialPort::lineLost);
        QSignalSpy closed(&port, &SerialPort::closed);
        QSignalSpy errors(&port, &SerialPort::errorOccurred);
        port.setPortNumber(number);
        port.open();
        QVERIFY(port.isOpen());
        hangup.hangUp();
        QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 10000);
        QVERIFY(!port.isOpen());
        QCOMPARE(closed.size(), 1);
        QCOMPARE(errors.size(), 1);
        const QString message = errors.at(0).at(0).toString();
        QVERIFY2(message.startsWith(QLatin1String("Operation aborted: ")) &&
                     message.mid(19).toInt() > 0,
                 qPrintable(message));
        // Nothing keeps firing once it is closed.
        QVERIFY(cpuMsOverEventLoop(500) < 100);
        QCOMPARE(lost.size(), 1);
        QCOMPARE(errors.size(), 1);
    }

    // The messages end with Windows' own code (GetLastError), as the original's did.
    void openFailuresCarryTheSystemsCode_data() {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QString>("message");
        QTest::newRow("no such port") << QByteArray("CAELIDOR_WINECOM_MISSING")
                                      << QStringLiteral("Unable to open com port: 2");
        QTest::newRow("access denied") << QByteArray("CAELIDOR_WINECOM_DENIED")
                                       << QStringLiteral("Unable to open com port: 5");
        QTest::newRow("not a serial line") << QByteArray("CAELIDOR_WINECOM_FILE")
                                           << QStringLiteral("Unable to set com state: 1");
    }
    void openFailuresCarryTheSystemsCode() {
        QFETCH(QByteArray, variable);
        QFETCH(QString, message);
        const int number = portFromEnvironment(variable.constData());
        QVERIFY(number >= 0);
        SerialPort port;
        QSignalSpy opened(&port, &SerialPort::opened);
        port.setPortNumber(number);
        QCOMPARE(openFailure(port), message);
        QVERIFY(!port.isOpen());
        QCOMPARE(opened.size(), 0);
    }
};

QTEST_GUILESS_MAIN(WineSerialPortTest)
#include "WineSerialPortTest.moc"
