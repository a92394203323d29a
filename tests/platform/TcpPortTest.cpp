// The port over TCP, as through a network bridge: the test plays the bridge on loopback.
#include "PortTestSupport.h"
#include "platform/ComPorts.h"
#include "platform/SerialPort.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace caelidor;

namespace {

constexpr int kComNumber = 5;

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A listening socket on loopback that hands out the connections made to it.
class Bridge {
public:
    explicit Bridge(int backlog = 4) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = loopback(0);
        socklen_t size = sizeof a;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), size) != 0 ||
            ::listen(listener_, backlog) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return;
        port_ = ntohs(a.sin_port);
    }
    ~Bridge() {
        dropClient();
        if (listener_ >= 0) ::close(listener_);
    }
    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    QByteArray name() const { return "tcp://127.0.0.1:" + QByteArray::number(port_); }

    // The connection the port made, and the port number it came from.
    bool accept(int timeoutMs = 5000) {
        dropClient();
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return false;
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        client_ = ::accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
        peerPort_ = ntohs(peer.sin_port);
        return client_ >= 0;
    }
    int peerPort() const { return peerPort_; }

    bool write(const QByteArray& bytes) const {
        return ::send(client_, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) ==
               bytes.size();
    }
    QByteArray read(int count, int timeoutMs = 5000) const {
        QByteArray got;
        const QDeadlineTimer deadline(timeoutMs);
        while (got.size() < count && !deadline.hasExpired()) {
            pollfd p{client_, POLLIN, 0};
            if (::poll(&p, 1, int(qMin<qint64>(deadline.remainingTime(), INT_MAX))) <= 0) continue;
            char chunk[4096];
            const ssize_t n =
                ::recv(client_, chunk, size_t(qMin<qsizetype>(count - got.size(), 4096)), 0);
            if (n <= 0) break;
            got.append(chunk, n);
        }
        return got;
    }
    void dropClient() {
        if (client_ >= 0) ::close(client_);
        client_ = -1;
    }
    // Makes a connection that the listener never accepts.
    int connectAndLeave() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const sockaddr_in a = loopback(port_);
        ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
        return fd;
    }

private:
    int listener_ = -1;
    int client_ = -1;
    int port_ = 0;
    int peerPort_ = 0;
};

// The socket of this process whose local port is the given one: the port's own.
int ownSocket(int localPort) {
    const QStringList fds =
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString& entry : fds) {
        const int fd = entry.toInt();
        sockaddr_in a{};
        socklen_t size = sizeof a;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0 &&
            a.sin_family == AF_INET && ntohs(a.sin_port) == localPort)
            return fd;
    }
    return -1;
}

int option(int fd, int level, int name) {
    int value = -1;
    socklen_t size = sizeof value;
    return ::getsockopt(fd, level, name, &value, &size) == 0 ? value : -1;
}

QString openFailure(SerialPort& port) {
    try {
        port.open();
    } catch (const PortError& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace

class TcpPortTest : public QObject {
    Q_OBJECT

    QStringList errors_;

    void attach(SerialPort& port, const QByteArray& name) {
        qputenv("CAELIDOR_COM5", name);
        port.setPortNumber(kComNumber);
        connect(&port, &SerialPort::errorOccurred, this,
                [this](const QString& m) { errors_ << m; });
    }

private slots:
    void init() { errors_.clear(); }

    void bytesPassBothWaysUnchanged() {
        Bridge bridge;
        QVERIFY(bridge.ok());
        SerialPort port;
        attach(port, bridge.name());
        QCOMPARE(openFailure(port), QString());
        QVERIFY(port.isOpen());
        QVERIFY(bridge.accept());
        Receiver receiver(port);

        // A slew frame with NULs, XON and a Telnet IAC DO: raw TCP, no negotiation.
        const QByteArray frame("\x50\x03\x11\x06\x00\x3C\x00\x00\xFF\xFD\x01", 11);
        QCOMPARE(port.write(frame.constData(), int(frame.size())), 11);
        QCOMPARE(port.writeAll("Z"), 1);
        QCOMPARE(bridge.read(12), frame + "Z");

        QVERIFY(bridge.write(QByteArray("12AB,\x00"
                                        "4000#\xFF\xFB\x01",
                                        14)));
        QTRY_COMPARE_WITH_TIMEOUT(receiver.received, QByteArray("12AB,4000#\xFF\xFB\x01"), 5000);
        QVERIFY(receiver.countsMatched);
        QCOMPARE(errors_, QStringList());
    }

    // Each one-byte request leaves at once, and a bridge that vanishes without a word
    // is noticed within about 15 s: by keep-alive on an idle link, by the user time-out
    // while requests go unacknowledged.
    void socketSetForABridge() {
        Bridge bridge;
        QVERIFY(bridge.ok());
        SerialPort port;
        attach(port, bridge.name());
        port.open();
        QVERIFY(bridge.accept());
        const int fd = ownSocket(bridge.peerPort());
        QVERIFY(fd >= 0);

        QCOMPARE(option(fd, IPPROTO_TCP, TCP_NODELAY), 1);
        QCOMPARE(option(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
        const int idle = option(fd, IPPROTO_TCP, TCP_KEEPIDLE);
        const int interval = option(fd, IPPROTO_TCP, TCP_KEEPINTVL);
        const int probes = option(fd, IPPROTO_TCP, TCP_KEEPCNT);
        QVERIFY(idle > 0 && interval > 0 && probes > 0);
        QVERIFY2(idle + interval * probes <= 15,
                 qPrintable(QStringLiteral("%1 + %2 x %3 s").arg(idle).arg(interval).arg(probes)));
        const int userTimeout = option(fd, IPPROTO_TCP, TCP_USER_TIMEOUT);
        QVERIFY2(userTimeout > 0 && userTimeout <= 15000, qPrintable(QString::number(userTimeout)));
        QCOMPARE(option(fd, SOL_SOCKET, SO_TYPE), int(SOCK_STREAM));
    }

    void bridgeClosingReportedOnceThenReconnect() {
        Bridge bridge;
        QVERIFY(bridge.ok());
        SerialPort port;
        attach(port, bridge.name());
        port.open();
        QVERIFY(bridge.accept());
        QSignalSpy lost(&port, &SerialPort::lineLost);

        bridge.dropClient();
        QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 5000);
        QVERIFY(!port.isOpen());
        QCOMPARE(errors_, QStringList{"Operation aborted: 104"});
        const double cpu = cpuMsOverEventLoop(300);
        QVERIFY2(cpu < 60, qPrintable(QStringLiteral("%1 ms of CPU in 300 ms idle").arg(cpu)));
        QCOMPARE(lost.size(), 1);
        QCOMPARE(errors_.size(), 1);
        QVERIFY_THROWS_EXCEPTION(PortIoError, port.writeAll("Z"));

        // The bridge is back: connecting again works.
        QCOMPARE(openFailure(port), QString());
        QVERIFY(bridge.accept());
        QCOMPARE(port.writeAll("E"), 1);
        QCOMPARE(bridge.read(1), QByteArray("E"));
    }

    void writeToAClosedBridgeClosesThePort() {
        Bridge bridge;
        QVERIFY(bridge.ok());
        SerialPort port;
        attach(port, bridge.name());
        port.open();
        QVERIFY(bridge.accept());
        const int fd = ownSocket(bridge.peerPort());
        QVERIFY(fd >= 0);
        QSignalSpy lost(&port, &SerialPort::lineLost);

        // The bridge goes; our first byte draws its reset, after which a write must fail
        // with an error, not end the program with SIGPIPE.
        bridge.dropClient();
        pollfd p{fd, POLLIN, 0};
        QCOMPARE(::poll(&p, 1, 5000), 1);
        QCOMPARE(port.writeAll("Z"), 1);
        p = {fd, POLLIN, 0};
        QVERIFY(::poll(&p, 1, 5000) == 1 && (p.revents & POLLERR));
        try {
            port.writeAll("Z");
            QFAIL("a write to a closed bridge succeeded");
        } catch (const PortIoError& e) {
            const QString message = QString::fromUtf8(e.what());
            QVERIFY2(message == "Operation failed: 104" || message == "Operation failed: 32",
                     qPrintable(message));
        }
        QVERIFY(!port.isOpen());
        QCOMPARE(lost.size(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(lost.size(), 1);
        QCOMPARE(errors_, QStringList()); // the caller shows the write error, nothing else
    }

    void openFailures_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused") << QByteArray() << "Unable to open com port: 111";
        QTest::newRow("unknown host")
            << QByteArray("tcp://caelidor-test.invalid:2000") << "Unable to open com port: 6";
        QTest::newRow("no port") << QByteArray("tcp://127.0.0.1") << "Unable to open com port: 22";
        QTest::newRow("port 0") << QByteArray("tcp://127.0.0.1:0") << "Unable to open com port: 22";
        QTest::newRow("port 65536")
            << QByteArray("tcp://127.0.0.1:65536") << "Unable to open com port: 22";
        QTest::newRow("IPv6 without brackets")
            << QByteArray("tcp://::1:2000") << "Unable to open com port: 22";
        QTest::newRow("path after the port")
            << QByteArray("tcp://127.0.0.1:2000/x") << "Unable to open com port: 22";
    }

    void openFailures() {
        QFETCH(QByteArray, name);
        QFETCH(QString, message);
        if (name.isEmpty()) {
            // A port where nobody listens: take one, then let it go.
            Bridge gone;
            QVERIFY(gone.ok());
            name = gone.name();
        }
        SerialPort port;
        attach(port, name);
        QCOMPARE(openFailure(port), message);
        QVERIFY(!port.isOpen());
        QCOMPARE(errors_, QStringList());
    }

    // A host name is looked up; where it has several addresses (localhost: ::1 and
    // 127.0.0.1), each is tried until one answers.
    void connectByHostName() {
        Bridge bridge;
        QVERIFY(bridge.ok());
        SerialPort port;
        attach(port, "tcp://localhost:" + QByteArray::number(bridge.port()));
        QCOMPARE(openFailure(port), QString());
        QVERIFY(port.isOpen());
        QVERIFY(bridge.accept());
        QCOMPARE(port.writeAll("Z"), 1);
        QCOMPARE(bridge.read(1), QByteArray("Z"));
    }

    void connectOverIPv6() {
        const int probe = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
        socklen_t size = sizeof a;
        const bool ok = probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&a), size) == 0 &&
                        ::listen(probe, 1) == 0 &&
                        ::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &size) == 0;
        const auto closeProbe = qScopeGuard([probe] { ::close(probe); });
        if (!ok) QSKIP("no IPv6 loopback on this machine: give lo ::1 (sysctl net.ipv6.conf.lo.disable_ipv6=0)");
        SerialPort port;
        attach(port, "tcp://[::1]:" + QByteArray::number(ntohs(a.sin6_port)));
        QCOMPARE(openFailure(port), QString());
        QVERIFY(port.isOpen());
    }

    // A bridge that never answers the connect: the time-out error after a few seconds,
    // during which the event loop (timers, painting) keeps running.
    void connectTimesOutWithoutFreezing() {
        // The kernel drops connects to a listener whose queue is full.
        Bridge silent(0);
        QVERIFY(silent.ok());
        std::vector<int> fillers;
        const auto closeFillers = qScopeGuard([&] {
            for (int fd : fillers)
                ::close(fd);
        });
        for (int i = 0; i < 4; ++i)
            fillers.push_back(silent.connectAndLeave());

        SerialPort port;
        attach(port, silent.name());
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
        ticker.start(100);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(openFailure(port), QStringLiteral("Unable to open com port: 110"));
        const qint64 elapsed = clock.elapsed();
        QVERIFY(!port.isOpen());
        // "A few seconds": long enough for a slow WiFi bridge, short enough to wait for.
        QVERIFY2(elapsed >= 2000 && elapsed <= 10000, qPrintable(QString::number(elapsed)));
        // A frozen loop would have let the 100 ms timer tick once at most.
        QVERIFY2(ticks >= elapsed / 100 / 2,
                 qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticks).arg(elapsed)));
    }
};

QTEST_GUILESS_MAIN(TcpPortTest)
#include "TcpPortTest.moc"
