// caelidor-sim as a process on TCP, on both systems: the address it prints, one client at
// a time, a slew that moves the readout, a clean end when asked to stop (SIGTERM; the
// console's Ctrl+Break on Windows); without --tcp, a pty where the system has them and a
// clear refusal where it has none (Windows).
#include "tests/support/SimulatorProcess.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr int kWaitMs = 10000;

// A client of the simulator on the loopback.
class Client {
public:
    explicit Client(quint16 port) {
        socket_.connectToHost(QStringLiteral("127.0.0.1"), port);
        connected_ = socket_.waitForConnected(kWaitMs);
    }
    bool connected() const { return connected_; }

    // Writes the request and reads up to and including "#"; what came, with "(closed)" or
    // "(timeout)" when the line ended first.
    QByteArray ask(const QByteArray& request) {
        socket_.write(request);
        socket_.waitForBytesWritten(kWaitMs);
        QByteArray got;
        QDeadlineTimer deadline(kWaitMs);
        while (!got.endsWith('#')) {
            if (socket_.bytesAvailable() == 0 && !socket_.waitForReadyRead(int(deadline.remainingTime())))
                return got + (socket_.state() == QAbstractSocket::ConnectedState ? "(timeout)"
                                                                                 : "(closed)");
            got += socket_.read(1);
            if (deadline.hasExpired()) return got + "(timeout)";
        }
        return got;
    }
    // Whether the simulator closes the connection without a byte.
    bool closedByPeer() {
        QDeadlineTimer deadline(kWaitMs);
        while (socket_.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired())
            socket_.waitForReadyRead(int(deadline.remainingTime()));
        return socket_.state() != QAbstractSocket::ConnectedState && socket_.readAll().isEmpty();
    }
    void close() { socket_.close(); }

private:
    QTcpSocket socket_;
    bool connected_ = false;
};

// The simulator named by CAELIDOR_SIM, its first line read.
class Simulator {
public:
    explicit Simulator(const QStringList& args) {
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(QProcessEnvironment::systemEnvironment().value(QStringLiteral("CAELIDOR_SIM")),
                       args);
        if (!process_.waitForStarted(kWaitMs)) return;
        QDeadlineTimer deadline(kWaitMs);
        while (!process_.canReadLine() && process_.state() == QProcess::Running &&
               !deadline.hasExpired())
            process_.waitForReadyRead(int(deadline.remainingTime()));
        firstLine = QString::fromLatin1(process_.readLine().trimmed());
    }
    ~Simulator() {
        process_.kill();
        process_.waitForFinished(kWaitMs);
    }
    // The exit code once it has ended by itself, -1 when it has not.
    int exitCode() {
        if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(kWaitMs))
            return -1;
        if (process_.exitStatus() != QProcess::NormalExit) return -1;
        return process_.exitCode();
    }
    QString standardError() { return QString::fromLocal8Bit(process_.readAllStandardError()); }

    QString firstLine;

private:
    QProcess process_;
};

quint16 portOf(const QString& address) {
    const QString prefix = QStringLiteral("tcp://127.0.0.1:");
    return address.startsWith(prefix) ? quint16(address.mid(prefix.size()).toUInt()) : 0;
}

} // namespace

class TcpProcessTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("CAELIDOR_SIM"))
            QSKIP("CAELIDOR_SIM does not name the caelidor-sim executable");
    }

    void servesOneClientAtATime() {
        Simulator sim({QStringLiteral("--tcp"), QStringLiteral("0"), QStringLiteral("--track"),
                       QStringLiteral("0")});
        const quint16 port = portOf(sim.firstLine);
        QVERIFY2(port > 0, qPrintable(sim.firstLine));
        {
            Client first(port);
            QVERIFY(first.connected());
            // Azimuth 180 and altitude 45, the defaults, in 16-bit fractions of a turn.
            QCOMPARE(first.ask("Z"), QByteArray("8000,2000#"));
            // A second client is let in and closed at once; the first one stays served.
            Client second(port);
            QVERIFY(second.connected());
            QVERIFY(second.closedByPeer());
            QCOMPARE(first.ask("Kx"), QByteArray("x#"));
        }
        // Once the first has left, the next one is served.
        Client next(port);
        QVERIFY(next.connected());
        QCOMPARE(next.ask("Z"), QByteArray("8000,2000#"));
    }

    // A slew at the highest rate moves the azimuth the next readout gives.
    void slewMovesTheReadout() {
        Simulator sim({QStringLiteral("--tcp"), QStringLiteral("0"), QStringLiteral("--track"),
                       QStringLiteral("0"), QStringLiteral("--speed"), QStringLiteral("1000")});
        const quint16 port = portOf(sim.firstLine);
        QVERIFY2(port > 0, qPrintable(sim.firstLine));
        Client client(port);
        QVERIFY(client.connected());
        QCOMPARE(client.ask("Z"), QByteArray("8000,2000#"));
        // Azimuth motor, positive, rate 9.
        QCOMPARE(client.ask(QByteArray("\x50\x02\x10\x24\x09\x00\x00\x00", 8)), QByteArray("#"));
        QTRY_VERIFY_WITH_TIMEOUT(client.ask("Z").left(4) != "8000", kWaitMs);
        QCOMPARE(client.ask(QByteArray("\x50\x02\x10\x24\x00\x00\x00\x00", 8)), QByteArray("#"));
    }

    // Asked to stop (through the test fixture, as the other tests stop it), it leaves its
    // loop and ends with 0 while a client is connected.
    void endsCleanlyWhenAskedToStop() {
        SimulatorProcess sim({"--tcp", "0", "--track", "0"});
        QVERIFY(sim.started());
        const quint16 port = portOf(QString::fromStdString(sim.firstLine()));
        QVERIFY(port > 0);
        Client client(port);
        QVERIFY(client.connected());
        QCOMPARE(client.ask("Z"), QByteArray("8000,2000#"));
        if (!sim.signal(SIGTERM))
            QSKIP("no way to ask it to stop here (Wine run without a console has no Ctrl+Break)");
        QCOMPARE(sim.waitExit(std::chrono::seconds(5)), std::optional<int>(0));
    }

    // Without --tcp: a pseudo-terminal where the system has them (its path first), else
    // a refusal that names --tcp, as a usage error (2), with or without --link.
    void withoutTcp_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no options") << QStringList{};
        QTest::newRow("a link asked for") << QStringList{QStringLiteral("--link")};
    }
    void withoutTcp() {
        QFETCH(QStringList, args);
        QTemporaryDir dir;
        if (!args.isEmpty()) args << dir.filePath(QStringLiteral("scope"));
        Simulator sim(args);
        if (CAELIDOR_PTYS) {
            QVERIFY2(sim.firstLine.startsWith(QLatin1String("/dev/pts/")), qPrintable(sim.firstLine));
            return;
        }
        QCOMPARE(sim.firstLine, QString());
        QCOMPARE(sim.exitCode(), 2);
        // Windows' standard error in text mode ends its lines with CR LF.
        QCOMPARE(sim.standardError().remove(QLatin1Char('\r')),
                 QStringLiteral("caelidor-sim: Windows has no pseudo-terminals: serve on TCP with "
                                "--tcp [HOST:]PORT\nTry caelidor-sim --help.\n"));
    }
};

QTEST_GUILESS_MAIN(TcpProcessTest)
#include "TcpProcessTest.moc"
