// The share server against real clients: TCP sockets on loopback and programs on its
// pseudo-terminal, played by the test.
#include "share/ShareServer.h"
#include "share/ShareChannel.h"
#include "share/ShareTcpListener.h"
#include "tests/support/Helpers.h"
#include "tests/support/LoopGapMeter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace caelidor;

namespace {

constexpr int kWaitMs = 5000;

// One client of the share, TCP or pty: what it has read so far and how its line ended.
class Peer {
public:
    explicit Peer(int fd = -1) : fd_(fd) {}
    ~Peer() { close(); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    static std::unique_ptr<Peer> tcp(const QString& host, quint16 port) {
        const bool v6 = host.contains(QLatin1Char(':'));
        const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage address{};
        socklen_t size = 0;
        if (v6) {
            auto& a = reinterpret_cast<sockaddr_in6&>(address);
            a.sin6_family = AF_INET6;
            a.sin6_port = htons(port);
            ::inet_pton(AF_INET6, host.toLatin1().constData(), &a.sin6_addr);
            size = sizeof a;
        } else {
            auto& a = reinterpret_cast<sockaddr_in&>(address);
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            ::inet_pton(AF_INET, host.toLatin1().constData(), &a.sin_addr);
            size = sizeof a;
        }
        // The listener's backlog takes the connection before the event loop accepts it.
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), size) != 0) {
            if (fd >= 0) ::close(fd);
            return std::make_unique<Peer>();
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        return std::make_unique<Peer>(fd);
    }

    static std::unique_ptr<Peer> pty(const QString& path) {
        return std::make_unique<Peer>(
            ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK));
    }

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    quint16 localPort() const {
        sockaddr_storage a{};
        socklen_t size = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size);
        return ntohs(a.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(a).sin6_port
                                             : reinterpret_cast<sockaddr_in&>(a).sin_port);
    }

    bool write(const QByteArray& bytes) const {
        return ::write(fd_, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }

    // Takes what is waiting without blocking; notes the end of the line.
    void pump() {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n > 0) {
                received.append(buffer, n);
                continue;
            }
            if (n == 0) {
                ended = true;
            } else if (errno != EAGAIN && errno != EINTR) {
                ended = true;
                endError = errno;
            }
            return;
        }
    }
    // The line ended by an end of stream (0), or EIO for a pty that hung up.
    bool endedBy(int code) {
        pump();
        return ended && endError == code;
    }
    const QByteArray& got() {
        pump();
        return received;
    }

    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    QByteArray received;
    bool ended = false;
    int endError = 0;

private:
    int fd_ = -1;
};

ShareAddress tcpAddress(const QString& host = QStringLiteral("127.0.0.1"), quint16 port = 0) {
    return ShareAddress::tcp(host, port);
}

ShareAddress ptyAddress(const QString& path) {
    return ShareAddress::pty(path);
}

// The share's log lines while it lives, as standard error shows them (the message alone).
class ShareLog {
public:
    ShareLog() {
        current() = this;
        previous_ = qInstallMessageHandler(&ShareLog::handle);
    }
    ~ShareLog() {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    int count(const QString& part) const {
        return int(std::count_if(lines.begin(), lines.end(),
                                 [&part](const QString& line) { return line.contains(part); }));
    }
    QStringList lines;

private:
    static ShareLog*& current() {
        static ShareLog* log = nullptr;
        return log;
    }
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message) {
        if (current() && context.category && QByteArray(context.category) == "caelidor.share")
            current()->lines << message;
    }
    QtMessageHandler previous_ = nullptr;
};

// A clock the test moves by hand.
struct HandClock {
    qint64 now = 1'000'000;
    ShareServer::Clock clock() {
        return [this] { return now; };
    }
};

// This thread in a network namespace of its own for as long as it lives, its loopback up
// and carrying the link-local fe80::1: sockets made meanwhile see only that network.
class OwnNetwork {
public:
    OwnNetwork() {
        if (::geteuid() != 0) {
            why_ = "a network namespace of its own needs root";
            return;
        }
        const QString ip = QStandardPaths::findExecutable(QStringLiteral("ip"));
        if (ip.isEmpty()) {
            why_ = "iproute2's ip is missing (apt-get install iproute2)";
            return;
        }
        home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (home_ < 0 || ::unshare(CLONE_NEWNET) != 0) {
            why_ = QByteArray("unshare(CLONE_NEWNET) failed: ") + std::strerror(errno);
            return;
        }
        for (const QStringList& args :
             {QStringList{"link", "set", "lo", "up"},
              QStringList{"-6", "addr", "add", "fe80::1/64", "dev", "lo", "nodad"}}) {
            QProcess step;
            step.start(ip, args);
            if (!step.waitForFinished(kWaitMs) || step.exitCode() != 0) {
                why_ = "ip " + args.join(' ').toLatin1() + ": " + step.readAllStandardError();
                return;
            }
        }
        ok_ = true;
    }
    ~OwnNetwork() {
        if (home_ < 0) return;
        ::setns(home_, CLONE_NEWNET);
        ::close(home_);
    }
    bool ok() const { return ok_; }
    const QByteArray& why() const { return why_; }

private:
    int home_ = -1;
    bool ok_ = false;
    QByteArray why_;
};

// A share serving both kinds of client: loopback TCP and a pty at a link of its own.
struct OpenShare {
    QTemporaryDir dir;
    QString link = dir.filePath("nexstar");
    ShareServer server;
    bool listening = server.listen({tcpAddress(), ptyAddress(link)});
    OpenShare() { server.setOpen(true); }
    std::unique_ptr<Peer> peer(bool pty) {
        return pty ? Peer::pty(link) : Peer::tcp("127.0.0.1", server.tcpPorts()[0]);
    }
};

// The same case for a TCP client and for a program on the pty.
void tcpAndPtyRows() {
    QTest::addColumn<bool>("pty");
    QTest::newRow("tcp") << false;
    QTest::newRow("pty") << true;
}

QByteArray pattern(int size) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char('A' + (i * 7 + i / 251) % 26);
    return bytes;
}

// What the link says, as it says it.
QString linkTarget(const QString& path) {
    char target[PATH_MAX] = {};
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target, sizeof target - 1);
    return n < 0 ? QString() : QFile::decodeName(QByteArray(target, n));
}

bool isSymlink(const QString& path) {
    struct stat node {};
    return ::lstat(QFile::encodeName(path).constData(), &node) == 0 && S_ISLNK(node.st_mode);
}

// The server's end of a connection, found among this process's descriptors by its two
// ports; -1 when there is none.
int acceptedSocket(quint16 serverPort, quint16 clientPort) {
    const QStringList fds =
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString& name : fds) {
        const int fd = name.toInt();
        sockaddr_in local{}, remote{};
        socklen_t localSize = sizeof local, remoteSize = sizeof remote;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) == 0 &&
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remoteSize) == 0 &&
            local.sin_family == AF_INET && ntohs(local.sin_port) == serverPort &&
            ntohs(remote.sin_port) == clientPort)
            return fd;
    }
    return -1;
}

// CPU time the process takes while its event loop runs with nothing to do.
double idleCpuMs(int ms) {
    const double start = cpuSeconds();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return (cpuSeconds() - start) * 1e3;
}

bool ipv6Loopback() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// Writes everything as fast as the share takes it, on a thread of its own so that the
// event loop under test is the only thing reading. Stops early when told.
class Flooder {
public:
    Flooder(int fd, bool pty, QByteArray bytes)
        : thread_([this, fd, pty, bytes = std::move(bytes)] { done_ = run(fd, pty, bytes); }) {}
    ~Flooder() {
        stop_ = true;
        thread_.join();
    }
    bool finish() {
        thread_.join();
        thread_ = std::thread([] {});
        return done_;
    }

private:
    bool run(int fd, bool pty, const QByteArray& bytes) {
        qsizetype at = 0;
        while (at < bytes.size() && !stop_) {
            const size_t size = size_t(bytes.size() - at);
            const ssize_t n = pty ? ::write(fd, bytes.constData() + at, size)
                                  : ::send(fd, bytes.constData() + at, size, MSG_NOSIGNAL);
            if (n > 0) {
                at += n;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 50);
        }
        return at == bytes.size();
    }

    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

} // namespace

class ShareServerTest : public QObject {
    Q_OBJECT

private slots:
    void tcpRoundTrip_data() {
        QTest::addColumn<QString>("listenHost");
        QTest::addColumn<QString>("connectHost");
        QTest::addColumn<QString>("peerPrefix");
        QTest::newRow("IPv4 loopback") << "127.0.0.1"
                                       << "127.0.0.1"
                                       << "127.0.0.1:";
        QTest::newRow("no host: loopback") << ""
                                           << "127.0.0.1"
                                           << "127.0.0.1:";
        QTest::newRow("IPv6 loopback, bracketed") << "[::1]"
                                                  << "::1"
                                                  << "[::1]:";
    }
    void tcpRoundTrip() {
        QFETCH(QString, listenHost);
        QFETCH(QString, connectHost);
        QFETCH(QString, peerPrefix);
        if (connectHost.contains(QLatin1Char(':')) && !ipv6Loopback())
            QSKIP("this machine has no IPv6 loopback: give lo ::1 (sysctl net.ipv6.conf.lo.disable_ipv6=0)");
        ShareServer server;
        QString error;
        QVERIFY2(server.listen({tcpAddress(listenHost)}, &error), qPrintable(error));
        QCOMPARE(server.tcpPorts().size(), size_t(1));
        server.setOpen(true);
        QSignalSpy arrived(&server, &ShareServer::clientArrived);
        QSignalSpy bytesIn(&server, &ShareServer::bytesFromClient);
        QTest::ignoreMessage(
            QtInfoMsg, QRegularExpression(QStringLiteral("^client \\d+ \\(%1\\d+\\) attached$")
                                              .arg(QRegularExpression::escape(peerPrefix))));

        auto peer = Peer::tcp(connectHost, server.tcpPorts()[0]);
        QVERIFY(peer->ok());
        QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 1, kWaitMs);
        const int id = arrived[0][0].toInt();
        QVERIFY(id > 0);
        QCOMPARE(arrived[0][1].toString(), peerPrefix + QString::number(peer->localPort()));
        QCOMPARE(server.clientCount(), 1);

        QVERIFY(peer->write("Z"));
        QTRY_COMPARE_WITH_TIMEOUT(bytesIn.size(), 1, kWaitMs);
        QCOMPARE(bytesIn[0][0].toInt(), id);
        QCOMPARE(bytesIn[0][1].toByteArray(), QByteArray("Z"));

        server.send(id, "12AB,4000#");
        QTRY_COMPARE_WITH_TIMEOUT(peer->got(), QByteArray("12AB,4000#"), kWaitMs);

        QSignalSpy left(&server, &ShareServer::clientLeft);
        QTest::ignoreMessage(QtInfoMsg,
                             QRegularExpression(QStringLiteral("^client %1 left$").arg(id)));
        peer->close();
        QTRY_COMPARE_WITH_TIMEOUT(left.size(), 1, kWaitMs);
        QCOMPARE(left[0][0].toInt(), id);
        QCOMPARE(server.clientCount(), 0);
    }

    // Only an address the list allows becomes a client; another is closed at accept,
    // before a byte of it is read, and logged once per address per minute.
    void allowListClosesOthersAtAccept_data() {
        QTest::addColumn<QString>("allow");
        QTest::addColumn<bool>("admitted");
        QTest::newRow("loopback shut out") << "!127.0.0.0/8" << false;
        QTest::newRow("only the one address shut out") << "!127.0.0.1" << false;
        QTest::newRow("a network that holds 127.0.0.1") << "127.0.0.0/30" << true;
        QTest::newRow("loopback not named: allowed") << "192.168.1.0/24+fd00::/8" << true;
    }
    void allowListClosesOthersAtAccept() {
        QFETCH(QString, allow);
        QFETCH(bool, admitted);
        const ShareAddresses parsed =
            parseShareAddresses(QStringLiteral("tcp://127.0.0.1:1?allow=") + allow);
        QVERIFY2(parsed.ok(), qPrintable(parsed.error));
        ShareAddress address = parsed.addresses[0];
        address.port = 0;
        HandClock time;
        ShareLog log;
        ShareServer server;
        server.setClock(time.clock());
        QVERIFY(server.listen({address}));
        server.setOpen(true);
        const quint16 port = server.tcpPorts()[0];
        QSignalSpy arrived(&server, &ShareServer::clientArrived);
        QSignalSpy bytesIn(&server, &ShareServer::bytesFromClient);
        const QString refusal =
            QStringLiteral("refused: 127.0.0.1 is not on the allow-list of tcp://127.0.0.1:%1")
                .arg(port);

        for (int minute = 0; minute < 2; ++minute) {
            for (int i = 0; i < 3; ++i) {
                auto peer = Peer::tcp("127.0.0.1", port);
                QVERIFY(peer->ok());
                QVERIFY(peer->write("e"));
                if (admitted) {
                    QTRY_COMPARE_WITH_TIMEOUT(bytesIn.size(), minute * 3 + i + 1, kWaitMs);
                    QVERIFY(!peer->endedBy(0));
                    continue;
                }
                QTRY_VERIFY_WITH_TIMEOUT(peer->endedBy(0), kWaitMs);
                QCOMPARE(peer->received, QByteArray());
            }
            time.now += ShareTcpListener::kRefusalLogEveryMs;
        }
        QCOMPARE(arrived.size(), admitted ? 6 : 0);
        QCOMPARE(bytesIn.size(), admitted ? 6 : 0);
        // Three refusals a minute, one line a minute.
        QCOMPARE(log.count(refusal), admitted ? 0 : 2);
    }

    // A link-local peer comes with its interface ("fe80::1%lo"): its allow-list matches it
    // by its address all the same. On a loopback that carries fe80::1, in a network of the
    // test's own.
    void linkLocalPeer_data() {
        QTest::addColumn<QString>("allow");
        QTest::addColumn<bool>("admitted");
        QTest::newRow("its link-local network") << "fe80::/10" << true;
        QTest::newRow("its address") << "fe80::1" << true;
        QTest::newRow("its address shut out") << "fe80::/10+!fe80::1" << false;
        QTest::newRow("another network") << "fd00::/8" << false;
    }
    void linkLocalPeer() {
        QFETCH(QString, allow);
        QFETCH(bool, admitted);
        OwnNetwork network;
        if (!network.ok()) QSKIP(network.why().constData());
        const ShareAddresses parsed =
            parseShareAddresses(QStringLiteral("tcp://[::]:1?allow=") + allow);
        QVERIFY2(parsed.ok(), qPrintable(parsed.error));
        ShareAddress address = parsed.addresses[0];
        address.port = 0;
        ShareServer server;
        QVERIFY(server.listen({address}));
        server.setOpen(true);
        QSignalSpy arrived(&server, &ShareServer::clientArrived);
        QSignalSpy bytesIn(&server, &ShareServer::bytesFromClient);

        sockaddr_in6 to{};
        to.sin6_family = AF_INET6;
        to.sin6_port = htons(server.tcpPorts()[0]);
        QCOMPARE(::inet_pton(AF_INET6, "fe80::1", &to.sin6_addr), 1);
        to.sin6_scope_id = ::if_nametoindex("lo");
        const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(fd >= 0);
        Peer peer(fd);
        QVERIFY2(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0,
                 std::strerror(errno));
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        QVERIFY(peer.write("e"));
        if (admitted) {
            QTRY_COMPARE_WITH_TIMEOUT(bytesIn.size(), 1, kWaitMs);
            QCOMPARE(bytesIn[0][1].toByteArray(), QByteArray("e"));
            QVERIFY2(arrived[0][1].toString().startsWith(QStringLiteral("[fe80::1%lo]:")),
                     qPrintable(arrived[0][1].toString()));
            QVERIFY(!peer.endedBy(0));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(peer.endedBy(0), kWaitMs);
            QCOMPARE(arrived.size(), 0);
        }
    }

    // Shutting out this computer shuts out both of its loopbacks: a program on 127.0.0.1
    // and one on ::1 are closed unanswered, on a listener of each family and on a
    // dual-stack one (where 127.0.0.1 arrives as ::ffff:127.0.0.1).
    void thisComputerShutOutOnBothFamilies_data() {
        QTest::addColumn<QString>("hosts"); // where it listens, "+" between listeners
        QTest::addColumn<QString>("allow");
        QTest::addColumn<bool>("ipv4Admitted");
        QTest::addColumn<bool>("ipv6Admitted");
        for (const char* hosts : {"127.0.0.1+[::1]", "[::]"}) {
            QTest::addRow("%s, !local", hosts) << hosts << "!local" << false << false;
            QTest::addRow("%s, !127.0.0.0/8", hosts) << hosts << "!127.0.0.0/8" << false << false;
            QTest::addRow("%s, IPv6 let in, !local", hosts)
                << hosts << "::/0+!local" << false << false;
            QTest::addRow("%s, one address shut out", hosts)
                << hosts << "!127.0.0.1" << false << true;
            QTest::addRow("%s, local let in", hosts) << hosts << "local+!::/0" << true << true;
        }
    }
    void thisComputerShutOutOnBothFamilies() {
        QFETCH(QString, hosts);
        QFETCH(QString, allow);
        QFETCH(bool, ipv4Admitted);
        QFETCH(bool, ipv6Admitted);
        if (!ipv6Loopback()) QSKIP("this machine has no IPv6 loopback");
        std::vector<ShareAddress> addresses;
        for (const QString& host : hosts.split(QLatin1Char('+'))) {
            const ShareAddresses parsed =
                parseShareAddresses(QStringLiteral("tcp://%1:1?allow=%2").arg(host, allow));
            QVERIFY2(parsed.ok(), qPrintable(parsed.error));
            addresses.push_back(parsed.addresses[0]);
            addresses.back().port = 0;
        }
        ShareLog log;
        ShareServer server;
        QString error;
        QVERIFY2(server.listen(addresses, &error), qPrintable(error));
        server.setOpen(true);
        const std::vector<quint16> ports = server.tcpPorts();
        QSignalSpy bytesIn(&server, &ShareServer::bytesFromClient);
        const struct {
            const char* host;
            quint16 port;
            bool admitted;
        } clients[] = {{"127.0.0.1", ports.front(), ipv4Admitted},
                       {"::1", ports.back(), ipv6Admitted}};
        for (const auto& client : clients) {
            auto peer = Peer::tcp(QLatin1String(client.host), client.port);
            QVERIFY2(peer->ok(), client.host);
            QVERIFY(peer->write("e"));
            if (client.admitted) {
                QTRY_COMPARE_WITH_TIMEOUT(bytesIn.size(), 1, kWaitMs);
                QCOMPARE(bytesIn.takeFirst()[1].toByteArray(), QByteArray("e"));
                QVERIFY2(!peer->endedBy(0), client.host);
                continue;
            }
            QTRY_VERIFY2_WITH_TIMEOUT(peer->endedBy(0), client.host, kWaitMs);
            QCOMPARE(peer->received, QByteArray());
            QCOMPARE(bytesIn.size(), 0);
            QCOMPARE(log.count(QStringLiteral("is not on the allow-list")), 1);
            log.lines.clear();
        }
    }

    // A listener anyone on a network can reach, with no list, says so once.
    void listenerBeyondLoopbackWarns_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("warns");
        QTest::newRow("loopback") << "tcp://127.0.0.1:1" << false;
        QTest::newRow("every interface") << "tcp://0.0.0.0:1" << true;
        QTest::newRow("every interface, a list") << "tcp://0.0.0.0:1?allow=10.0.0.0/8" << false;
        QTest::newRow("every interface, watchers only") << "tcp://0.0.0.0:1?read-only" << false;
    }
    void listenerBeyondLoopbackWarns() {
        QFETCH(QString, value);
        QFETCH(bool, warns);
        const ShareAddresses parsed = parseShareAddresses(value);
        QVERIFY2(parsed.ok(), qPrintable(parsed.error));
        ShareAddress address = parsed.addresses[0];
        address.port = 0;
        ShareLog log;
        // Never opened: a connection from elsewhere would be closed at once.
        ShareServer server;
        QVERIFY(server.listen({address}));
        const QString warning =
            QStringLiteral("warning: tcp://%1:%2 has no allow-list: anyone who can reach it may "
                           "move the telescope")
                .arg(address.host)
                .arg(server.tcpPorts()[0]);
        QCOMPARE(log.lines.filter(QStringLiteral("anyone")),
                 warns ? QStringList{warning} : QStringList{});
    }

    // While the hand control's port is closed a client is let in and shown out at once.
    void closedShareClosesNewcomers() {
        ShareServer server;
        QVERIFY(server.listen({tcpAddress()}));
        QSignalSpy arrived(&server, &ShareServer::clientArrived);
        auto before = Peer::tcp("127.0.0.1", server.tcpPorts()[0]);
        QVERIFY(before->ok());
        QTRY_VERIFY_WITH_TIMEOUT(before->endedBy(0), kWaitMs);

        server.setOpen(true);
        server.setOpen(false);
        auto after = Peer::tcp("127.0.0.1", server.tcpPorts()[0]);
        QVERIFY(after->ok());
        QTRY_VERIFY_WITH_TIMEOUT(after->endedBy(0), kWaitMs);
        QCOMPARE(arrived.size(), 0);
        QCOMPARE(server.clientCount(), 0);
    }

    void closingEndsEveryClient() {
        OpenShare share;
        QVERIFY(share.listening);
        ShareServer& server = share.server;
        const QString& link = share.link;
        QSignalSpy arrived(&server, &ShareServer::clientArrived);
        QSignalSpy left(&server, &ShareServer::clientLeft);

        std::vector<std::unique_ptr<Peer>> tcp;
        for (int i = 0; i < 3; ++i)
            tcp.push_back(Peer::tcp("127.0.0.1", server.tcpPorts()[0]));
        auto pty = Peer::pty(link);
        QVERIFY(pty->ok());
        QVERIFY(pty->write("V"));
        QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 4, kWaitMs);
        QCOMPARE(server.clientCount(), 4);

        server.setOpen(false);
        QCOMPARE(server.clientCount(), 0);
        for (auto& peer : tcp)
            QTRY_VERIFY_WITH_TIMEOUT(peer->endedBy(0), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(pty->endedBy(0) || pty->endedBy(EIO), kWaitMs);
        QVERIFY(!QFileInfo::exists(link) && !isSymlink(link));

        // Each client once, none twice, even after the loop has turned.
        QCoreApplication::processEvents();
        QList<int> arrivedIds, leftIds;
        for (const auto& call : arrived)
            arrivedIds << call[0].toInt();
        for (const auto& call : left)
            leftIds << call[0].toInt();
        std::sort(arrivedIds.begin(), arrivedIds.end());
        std::sort(leftIds.begin(), leftIds.end());
        QCOMPARE(leftIds, arrivedIds);
    }

    void fifthClientIsClosed() {
        ShareServer server;
        QVERIFY(server.listen({tcpAddress()}));
        server.setOpen(true);
        QSignalSpy arrived(&server, &ShareServer::clientArrived);
        QSignalSpy left(&server, &ShareServer::clientLeft);
        std::vector<std::unique_ptr<Peer>> peers;
        for (int i = 0; i < 4; ++i)
            peers.push_back(Peer::tcp("127.0.0.1", server.tcpPorts()[0]));
        QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 4, kWaitMs);

        auto fifth = Peer::tcp("127.0.0.1", server.tcpPorts()[0]);
        QVERIFY(fifth->ok());
        QTRY_VERIFY_WITH_TIMEOUT(fifth->endedBy(0), kWaitMs);
        QCOMPARE(arrived.size(), 4);
        QCOMPARE(server.clientCount(), 4);
        QCOMPARE(left.size(), 0);

        // A place that frees up is taken by the next one, under a new id.
        peers[0]->close();
        QTRY_COMPARE_WITH_TIMEOUT(left.size(), 1, kWaitMs);
        auto next = Peer::tcp("127.0.0.1", server.tcpPorts()[0]);
        QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 5, kWaitMs);
        QList<int> ids;
        for (const auto& call : arrived)
            ids << call[0].toInt();
        QCOMPARE(QSet<int>(ids.begin(), ids.end()).size(), 5);
        QVERIFY(!next->endedBy(0));
    }

    // A fifth program takes the place of the one silent longest, once that one has been
    // silent for a minute and not before; watchers have places of their own.
    void silentClientGivesUpItsPlace() {
        HandClock time;
        ShareServer server;
        server.setClock(time.clock());
        ShareAddress watchers = tcpAddress();
        watchers.readOnly = true;
        QVERIFY(server.listen({tcpAddress(), watchers}));
        server.setOpen(true);
        const quint16 port = server.tcpPorts()[0];
        QSignalSpy arrived(&server, &ShareServer::clientArrived);
        QSignalSpy bytesIn(&server, &ShareServer::bytesFromClient);
        QSignalSpy left(&server, &ShareServer::clientLeft);
        // Four programs, a second apart; the first speaks half a minute later.
        const qint64 start = time.now;
        std::vector<std::unique_ptr<Peer>> peers;
        for (int i = 0; i < 4; ++i) {
            time.now = start + i * 1000;
            peers.push_back(Peer::tcp("127.0.0.1", port));
            QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), i + 1, kWaitMs);
        }
        time.now = start + 30000;
        QVERIFY(peers[0]->write("Z"));
        QTRY_COMPARE_WITH_TIMEOUT(bytesIn.size(), 1, kWaitMs);

        // The second has been silent longest: one millisecond short of a minute.
        time.now = start + 1000 + ShareServer::kSilentMs - 1;
        auto early = Peer::tcp("127.0.0.1", port);
        QVERIFY(early->ok());
        QTRY_VERIFY_WITH_TIMEOUT(early->endedBy(0), kWaitMs);
        QCOMPARE(arrived.size(), 4);
        QCOMPARE(left.size(), 0);

        // A watcher is let in all the same.
        auto watcher = Peer::tcp("127.0.0.1", server.tcpPorts()[1]);
        QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 5, kWaitMs);
        QCOMPARE(arrived[4][2].toBool(), true);

        time.now = start + 1000 + ShareServer::kSilentMs;
        auto fifth = Peer::tcp("127.0.0.1", port);
        QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 6, kWaitMs);
        QCOMPARE(left.size(), 1);
        QCOMPARE(left[0][0].toInt(), arrived[1][0].toInt());
        QTRY_VERIFY_WITH_TIMEOUT(peers[1]->endedBy(0), kWaitMs);
        for (int i : {0, 2, 3})
            QVERIFY(!peers[i]->endedBy(0));
        QVERIFY(!fifth->endedBy(0));
        QCOMPARE(server.clientCount(), 5);
    }

    // Programs that connect and close at once are accepted faster than their ends of
    // stream are read: a client that has gone must not hold a place meanwhile.
    void connectCloseStormIsNeverTurnedAway() {
        ShareServer server;
        QVERIFY(server.listen({tcpAddress()}));
        server.setOpen(true);
        const quint16 port = server.tcpPorts()[0];
        constexpr int kCycles = 2500;
        // Twice the places, well inside the listener's backlog: a batch accepted in one
        // wake-up holds more departed clients than there are places.
        constexpr int kInFlight = 2 * ShareServer::kMaxClients;
        static std::atomic<int> handled{0}; // arrived or turned away
        static std::atomic<int> turnedAway{0};
        handled = 0;
        turnedAway = 0;
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& message) {
                if (message.contains(QLatin1String(" closed: "))) {
                    ++turnedAway;
                    ++handled;
                }
            });
        int left = 0;
        QEventLoop loop;
        connect(&server, &ShareServer::clientArrived, &loop, [] { ++handled; });
        connect(&server, &ShareServer::clientLeft, &loop, [&] { ++left; });
        std::atomic<bool> stop{false};
        std::atomic<int> failures{0};
        QElapsedTimer clock;
        clock.start();
        std::thread storm([&] {
            for (int i = 0; i < kCycles && !stop; ++i) {
                while (i - handled >= kInFlight && !stop)
                    std::this_thread::yield();
                if (!Peer::tcp("127.0.0.1", port)->ok()) ++failures;
            }
        });
        QTimer done;
        connect(&done, &QTimer::timeout, &loop, [&] {
            if ((handled == kCycles && left + turnedAway == kCycles) || clock.elapsed() > 60000)
                loop.quit();
        });
        done.start(10);
        loop.exec();
        stop = true;
        storm.join();
        qInstallMessageHandler(previous);
        qInfo("%d cycles in %lld ms", kCycles, clock.elapsed());
        QCOMPARE(failures.load(), 0);
        QCOMPARE(turnedAway.load(), 0);
        QCOMPARE(handled.load(), kCycles);
        QCOMPARE(left, kCycles);
        QCOMPARE(server.clientCount(), 0);
    }

    // A program on the pty beyond the limit is hung up, and a fresh pty waits behind the
    // link for when a place is free.
    void ptyBeyondTheLimitIsHungUp() {
        OpenShare share;
        QVERIFY(share.listening);
        ShareServer& server = share.server;
        const QString& link = share.link;
        QSignalSpy arrived(&server, &ShareServer::clientArrived);
        QSignalSpy left(&server, &ShareServer::clientLeft);
        std::vector<std::unique_ptr<Peer>> tcp;
        for (int i = 0; i < 4; ++i)
            tcp.push_back(Peer::tcp("127.0.0.1", server.tcpPorts()[0]));
        QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 4, kWaitMs);

        auto program = Peer::pty(link);
        QVERIFY(program->write("Z"));
        QTRY_VERIFY_WITH_TIMEOUT(program->endedBy(0) || program->endedBy(EIO), kWaitMs);
        QCOMPARE(arrived.size(), 4);
        QCOMPARE(left.size(), 0);
        QVERIFY(isSymlink(link));

        tcp[0]->close();
        QTRY_COMPARE_WITH_TIMEOUT(left.size(), 1, kWaitMs);
        auto next = Peer::pty(link);
        QVERIFY(next->ok());
        QVERIFY(next->write("Z"));
        QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 5, kWaitMs);
        QCOMPARE(arrived[4][1].toString(), link);
    }

    void dropClosesOneClient() {
        ShareServer server;
        QVERIFY(server.listen({tcpAddress()}));
        server.setOpen(true);
        QSignalSpy arrived(&server, &ShareServer::clientArrived);
        QSignalSpy left(&server, &ShareServer::clientLeft);
        auto first = Peer::tcp("127.0.0.1", server.tcpPorts()[0]);
        QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 1, kWaitMs);
        auto second = Peer::tcp("127.0.0.1", server.tcpPorts()[0]);
        QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 2, kWaitMs);
        const int firstId = arrived[0][0].toInt();
        const int secondId = arrived[1][0].toInt();

        server.drop(firstId);
        QCOMPARE(left.size(), 1); // before drop() returns
        QCOMPARE(left[0][0].toInt(), firstId);
        server.drop(firstId);
        server.drop(9999);
        QCOMPARE(left.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(first->endedBy(0), kWaitMs);

        server.send(secondId, "#");
        QTRY_COMPARE_WITH_TIMEOUT(second->got(), QByteArray("#"), kWaitMs);
        QVERIFY(!second->ended);
        QCOMPARE(server.clientCount(), 1);
    }

    // A paused client's bytes wait; another client's, written after them, still come.
    void pausedClientIsNotRead() {
        ShareServer server;
        QVERIFY(server.listen({tcpAddress()}));
        server.setOpen(true);
        QSignalSpy arrived(&server, &ShareServer::clientArrived);
        QSignalSpy bytesIn(&server, &ShareServer::bytesFromClient);
        auto paused = Peer::tcp("127.0.0.1", server.tcpPorts()[0]);
        QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 1, kWaitMs);
        auto other = Peer::tcp("127.0.0.1", server.tcpPorts()[0]);
        QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 2, kWaitMs);
        const int pausedId = arrived[0][0].toInt();
        const int otherId = arrived[1][0].toInt();

        server.pauseReading(pausedId, true);
        QVERIFY(paused->write("Z"));
        QVERIFY(other->write("E"));
        QTRY_COMPARE_WITH_TIMEOUT(bytesIn.size(), 1, kWaitMs);
        QCOMPARE(bytesIn[0][0].toInt(), otherId);

        server.pauseReading(pausedId, false);
        QTRY_COMPARE_WITH_TIMEOUT(bytesIn.size(), 2, kWaitMs);
        QCOMPARE(bytesIn[1][0].toInt(), pausedId);
        QCOMPARE(bytesIn[1][1].toByteArray(), QByteArray("Z"));
    }

    // Reading is resumed only for the room there is. The test plays the queue: each byte
    // a frame, 17 frames of room at each resume, paused when the room is used up. A
    // program that wrote 100 bytes while paused gets them all through, in order, and no
    // read ever brings more than the room; with no room the client is not read (and the
    // loop does not spin on it) until it is resumed.
    void readsOnlyTheRoom_data() { tcpAndPtyRows(); }
    void readsOnlyTheRoom() {
        QFETCH(bool, pty);
        constexpr int kRoom = 17;
        OpenShare share;
        QVERIFY(share.listening);
        ShareServer& server = share.server;
        int room = ShareChannel::kMaxReadPerEvent;
        server.setRoom([&room](int) { return room; });
        int id = 0;
        connect(&server, &ShareServer::clientArrived, this, [&](int who) { id = who; });
        QByteArray got;
        qsizetype longestRead = 0, overRoom = 0;
        connect(&server, &ShareServer::bytesFromClient, this, [&](int from, const QByteArray& b) {
            QCOMPARE(from, id);
            got += b;
            longestRead = std::max(longestRead, b.size());
            if (b.size() > room) ++overRoom;
            room -= int(b.size());
            if (room > 0) return;
            server.pauseReading(id, true);
            // The queue drains from the event loop, and resumes the client then.
            QTimer::singleShot(0, this, [&] {
                room = kRoom;
                server.pauseReading(id, false);
            });
        });
        auto peer = share.peer(pty);
        QVERIFY(peer->ok());
        if (pty) QVERIFY(peer->write("Z")); // a client once it speaks
        QTRY_VERIFY_WITH_TIMEOUT(id != 0, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(got, QByteArray(pty ? "Z" : ""), kWaitMs);

        server.pauseReading(id, true);
        const QByteArray written = pattern(100);
        QVERIFY(peer->write(written));
        room = kRoom;
        server.pauseReading(id, false);
        QTRY_COMPARE_WITH_TIMEOUT(got.size(), (pty ? 1 : 0) + written.size(), kWaitMs);
        QCOMPARE(got, (pty ? "Z" : "") + written);
        QCOMPARE(overRoom, 0);
        QVERIFY2(longestRead <= kRoom, qPrintable(QString::number(longestRead)));

        // No room, not paused by its owner: the share pauses it itself.
        room = 0;
        QVERIFY(peer->write("xyz"));
        const double cpuMs = idleCpuMs(300);
        QVERIFY2(cpuMs < 100, qPrintable(QString::number(cpuMs)));
        QCOMPARE(got.size(), (pty ? 1 : 0) + written.size());
        room = kRoom;
        server.pauseReading(id, false);
        QTRY_VERIFY_WITH_TIMEOUT(got.endsWith("xyz"), kWaitMs);
        QCOMPARE(server.clientCount(), 1);
    }

    // A paused client is not read, yet its leaving is seen at once, before its queued
    // frames go out for it; what it wrote after the pause is never delivered.
    void pausedClientLeaving_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("tcp end of stream") << "close";
        QTest::newRow("tcp reset") << "reset";
        QTest::newRow("pty slave closed") << "pty";
    }
    void pausedClientLeaving() {
        QFETCH(QString, how);
        const bool pty = how == "pty";
        OpenShare share;
        QVERIFY(share.listening);
        ShareServer& server = share.server;
        const QString& link = share.link;
        QSignalSpy arrived(&server, &ShareServer::clientArrived);
        QSignalSpy bytesIn(&server, &ShareServer::bytesFromClient);
        auto peer = share.peer(pty);
        QVERIFY(peer->ok());
        if (pty) QVERIFY(peer->write("Z")); // a client once it speaks
        QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 1, kWaitMs);
        const int id = arrived[0][0].toInt();
        const qsizetype readBefore = bytesIn.size();

        server.pauseReading(id, true);
        QVERIFY(peer->write("e"));
        if (how == "reset") {
            const linger abort{1, 0};
            QVERIFY(::setsockopt(peer->fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort) == 0);
        }
        QElapsedTimer clock;
        QList<int> left;
        qint64 leftAfterMs = -1;
        connect(&server, &ShareServer::clientLeft, this, [&](int who) {
            if (left.isEmpty()) leftAfterMs = clock.elapsed();
            left << who;
        });
        clock.start();
        peer->close();
        QTRY_VERIFY_WITH_TIMEOUT(!left.isEmpty(), kWaitMs);
        QVERIFY2(leftAfterMs < 100, qPrintable(QString::number(leftAfterMs)));
        QCOMPARE(server.clientCount(), 0);

        // A hang-up still watched would wake the loop without end.
        const double cpuMs = idleCpuMs(300);
        QVERIFY2(cpuMs < 100, qPrintable(QString::number(cpuMs)));
        QCOMPARE(left, QList<int>{id});
        QCOMPARE(bytesIn.size(), readBefore);
        if (pty) {
            // The pty waits for the next program, with nothing of the last one's in it.
            auto next = Peer::pty(link);
            QVERIFY(next->write("Z"));
            QTRY_COMPARE_WITH_TIMEOUT(bytesIn.size(), readBefore + 1, kWaitMs);
            QCOMPARE(bytesIn.last()[1].toByteArray(), QByteArray("Z"));
            QCOMPARE(arrived.size(), 2);
        }
    }

    // Dropped while paused: told before drop() returns, and only then; what waited to be
    // sent to it is thrown away.
    void dropWhilePaused_data() { tcpAndPtyRows(); }
    void dropWhilePaused() {
        QFETCH(bool, pty);
        OpenShare share;
        QVERIFY(share.listening);
        ShareServer& server = share.server;
        QSignalSpy arrived(&server, &ShareServer::clientArrived);
        QSignalSpy bytesIn(&server, &ShareServer::bytesFromClient);
        QSignalSpy left(&server, &ShareServer::clientLeft);
        auto peer = share.peer(pty);
        QVERIFY(peer->ok());
        if (pty) QVERIFY(peer->write("Z"));
        QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 1, kWaitMs);
        const int id = arrived[0][0].toInt();
        const qsizetype readBefore = bytesIn.size();

        server.pauseReading(id, true);
        QVERIFY(peer->write("e"));
        // More than a pty holds (some 20 KiB), all the share keeps.
        const QByteArray replies = pattern(ShareServer::kMaxPendingBytes);
        server.send(id, replies);
        server.drop(id);
        QCOMPARE(left.size(), 1);
        QCOMPARE(left[0][0].toInt(), id);
        QCOMPARE(server.clientCount(), 0);
        if (pty) {
            QTRY_VERIFY_WITH_TIMEOUT(peer->endedBy(0) || peer->endedBy(EIO), kWaitMs);
            QVERIFY2(peer->received.size() < replies.size(),
                     qPrintable(QString::number(peer->received.size())));
        } else {
            // Its unread bytes taken first, it reads a plain end of stream, not a reset.
            QTRY_VERIFY_WITH_TIMEOUT(peer->endedBy(0), kWaitMs);
        }
        const double cpuMs = idleCpuMs(300);
        QVERIFY2(cpuMs < 100, qPrintable(QString::number(cpuMs)));
        QCOMPARE(left.size(), 1);
        QCOMPARE(bytesIn.size(), readBefore);
    }

    // The kernel gives up on a program whose network vanished (kDeadPeerSeconds): the
    // accepted socket carries the probes and the time-out.
    void acceptedConnectionWatchesForADeadPeer() {
        ShareServer server;
        QVERIFY(server.listen({tcpAddress()}));
        server.setOpen(true);
        QSignalSpy arrived(&server, &ShareServer::clientArrived);
        auto peer = Peer::tcp("127.0.0.1", server.tcpPorts()[0]);
        QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 1, kWaitMs);
        const int fd = acceptedSocket(server.tcpPorts()[0], peer->localPort());
        QVERIFY(fd >= 0);
        const auto option = [fd](int level, int name) {
            int value = -1;
            socklen_t size = sizeof value;
            return ::getsockopt(fd, level, name, &value, &size) == 0 ? value : -1;
        };
        QCOMPARE(option(SOL_SOCKET, SO_KEEPALIVE), 1);
        QCOMPARE(option(IPPROTO_TCP, TCP_KEEPIDLE), ShareTcpListener::kKeepIdleSeconds);
        QCOMPARE(option(IPPROTO_TCP, TCP_KEEPINTVL), ShareTcpListener::kKeepIntervalSeconds);
        QCOMPARE(option(IPPROTO_TCP, TCP_KEEPCNT), ShareTcpListener::kKeepCount);
        QCOMPARE(option(IPPROTO_TCP, TCP_USER_TIMEOUT), ShareTcpListener::kUserTimeoutMs);
    }

    void ptyClient() {
        QTemporaryDir dir;
        const QString link = dir.filePath("nexstar");
        ShareServer server;
        QVERIFY(server.listen({ptyAddress(link)}));
        QVERIFY(!QFileInfo::exists(link)); // only while open
        server.setOpen(true);
        QVERIFY(isSymlink(link));
        QVERIFY2(linkTarget(link).startsWith("/dev/pts/"), qPrintable(linkTarget(link)));
        QSignalSpy arrived(&server, &ShareServer::clientArrived);
        QSignalSpy bytesIn(&server, &ShareServer::bytesFromClient);
        QSignalSpy left(&server, &ShareServer::clientLeft);

        auto program = Peer::pty(link);
        QVERIFY(program->ok());
        QCOMPARE(server.clientCount(), 0); // not until it speaks
        QVERIFY(program->write(bytes({'K', 0x0A})));
        QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 1, kWaitMs);
        const int id = arrived[0][0].toInt();
        QCOMPARE(arrived[0][1].toString(), link);
        QTRY_COMPARE_WITH_TIMEOUT(bytesIn.size(), 1, kWaitMs);
        QCOMPARE(bytesIn[0][1].toByteArray(), bytes({'K', 0x0A}));

        // Binary, with a '#' and a NUL inside: the raw line passes it as it is, no echo.
        const QByteArray reply = bytes({0x0A, '#', 0x00, 0x0D, '#'});
        server.send(id, reply);
        QTRY_COMPARE_WITH_TIMEOUT(program->got(), reply, kWaitMs);
        QCOMPARE(bytesIn.size(), 1);

        // The reply is answered but the program leaves before reading the next one: the
        // next program must not find it waiting.
        server.send(id, "stale#");
        program->close();
        QTRY_COMPARE_WITH_TIMEOUT(left.size(), 1, kWaitMs);
        QCOMPARE(left[0][0].toInt(), id);
        QCOMPARE(server.clientCount(), 0);

        auto next = Peer::pty(link);
        QVERIFY(next->ok());
        QVERIFY(next->write("e"));
        QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 2, kWaitMs);
        QVERIFY(arrived[1][0].toInt() > id);
        QTRY_COMPARE_WITH_TIMEOUT(bytesIn.size(), 2, kWaitMs);
        QCOMPARE(bytesIn[1][1].toByteArray(), QByteArray("e"));
        QCOMPARE(next->got(), QByteArray());
    }

    // A pty whose program has gone reads EIO at once: waiting for the next program must
    // not spin on it.
    void idlePtyAfterAProgramLeft() {
        QTemporaryDir dir;
        const QString link = dir.filePath("nexstar");
        ShareServer server;
        QVERIFY(server.listen({ptyAddress(link)}));
        server.setOpen(true);
        QSignalSpy arrived(&server, &ShareServer::clientArrived);
        QSignalSpy left(&server, &ShareServer::clientLeft);
        auto program = Peer::pty(link);
        QVERIFY(program->write("Z"));
        QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 1, kWaitMs);
        program->close();
        QTRY_COMPARE_WITH_TIMEOUT(left.size(), 1, kWaitMs);

        // A spinning notifier burns the whole half second; the retry costs well under 1 ms.
        const double cpuMs = idleCpuMs(500);
        QVERIFY2(cpuMs < 100, qPrintable(QString::number(cpuMs)));
        auto next = Peer::pty(link);
        QVERIFY(next->write("Z"));
        QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 2, kWaitMs);
    }

    void ptyHangsUpWhenTheShareCloses() {
        QTemporaryDir dir;
        const QString link = dir.filePath("nexstar");
        ShareServer server;
        QVERIFY(server.listen({ptyAddress(link)}));
        server.setOpen(true);
        QSignalSpy arrived(&server, &ShareServer::clientArrived);
        QSignalSpy left(&server, &ShareServer::clientLeft);
        auto program = Peer::pty(link);
        QVERIFY(program->write("Z"));
        QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 1, kWaitMs);

        server.setOpen(false);
        QCOMPARE(left.size(), 1);
        QVERIFY(program->endedBy(0) || program->endedBy(EIO));
        QVERIFY(!isSymlink(link));

        // Opened again, a fresh pty is there behind the same link.
        server.setOpen(true);
        QVERIFY(isSymlink(link));
        auto again = Peer::pty(link);
        QVERIFY(again->write("Z"));
        QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 2, kWaitMs);
    }

    void destructionLeavesNothingBehind() {
        QTemporaryDir dir;
        const QString link = dir.filePath("nexstar");
        auto server = std::make_unique<ShareServer>();
        QVERIFY(server->listen({tcpAddress(), ptyAddress(link)}));
        server->setOpen(true);
        QSignalSpy arrived(server.get(), &ShareServer::clientArrived);
        auto tcp = Peer::tcp("127.0.0.1", server->tcpPorts()[0]);
        auto program = Peer::pty(link);
        QVERIFY(program->write("Z"));
        QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 2, kWaitMs);
        const quint16 port = server->tcpPorts()[0];

        server.reset();
        QVERIFY(!isSymlink(link));
        QTRY_VERIFY_WITH_TIMEOUT(tcp->endedBy(0), kWaitMs);
        QVERIFY(program->endedBy(0) || program->endedBy(EIO));
        QVERIFY(!Peer::tcp("127.0.0.1", port)->ok()); // nobody listens any more
    }

    // What stands at the link's place is someone's: the share never removes it.
    void linkPlaceTaken_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("reason");
        QTest::newRow("regular file") << "file"
                                      << ""
                                      << "a regular file is there";
        QTest::newRow("directory") << "dir"
                                   << ""
                                   << "a directory is there";
        QTest::newRow("fifo") << "fifo"
                              << ""
                              << "something that is not a symbolic link is there";
        for (const char* target : {"/tmp/x", "/dev/null", "/dev/pts/../null", "/dev/pts/ptmx"})
            QTest::addRow("link to %s", target)
                << "link" << target
                << QStringLiteral("it is a symbolic link to %1, not to a pseudo-terminal")
                       .arg(QLatin1String(target));
    }
    void linkPlaceTaken() {
        QFETCH(QString, kind);
        QFETCH(QString, target);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath("nexstar");
        const QByteArray native = QFile::encodeName(path);
        const QByteArray content = "my notes\n";
        if (kind == "file") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        } else if (kind == "dir") {
            QVERIFY(QDir().mkdir(path));
        } else if (kind == "fifo") {
            QVERIFY(::mkfifo(native.constData(), 0600) == 0);
        } else {
            QVERIFY(::symlink(QFile::encodeName(target).constData(), native.constData()) == 0);
        }

        ShareServer server;
        QString error;
        QVERIFY(!server.listen({tcpAddress(), ptyAddress(path)}, &error));
        QVERIFY2(error.startsWith("cannot share on pty:" + path + ": "), qPrintable(error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        QVERIFY(server.tcpPorts().empty()); // all or nothing
        server.setOpen(true);
        struct stat node {};
        QVERIFY(::lstat(native.constData(), &node) == 0);
        if (kind == "file") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), content);
        } else if (kind == "dir") {
            QVERIFY(S_ISDIR(node.st_mode));
        } else if (kind == "fifo") {
            QVERIFY(S_ISFIFO(node.st_mode));
        } else {
            QCOMPARE(linkTarget(path), target);
        }
    }

    // A link to a pseudo-terminal's slave that no mark of ours stands beside is another
    // program's (socat's link=, a simulator's --link), whether its pty still lives or not:
    // left as it is, and the address refused with its path. (A share's own link, left by
    // a run that did not end cleanly, is replaced: SharePtyLinkTest.)
    void unmarkedLinkToAPtyIsLeft_data() {
        QTest::addColumn<bool>("live");
        QTest::newRow("link to a pty that is gone") << false;
        QTest::newRow("link to a live pty") << true;
    }
    void unmarkedLinkToAPtyIsLeft() {
        QFETCH(bool, live);
        QTemporaryDir dir;
        const QString path = dir.filePath("nexstar");
        int master = -1;
        QString stale = "/dev/pts/987654";
        if (live) {
            master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            QVERIFY(master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0);
            stale = QString::fromLatin1(::ptsname(master));
        }
        QVERIFY(::symlink(QFile::encodeName(stale).constData(),
                          QFile::encodeName(path).constData()) == 0);

        ShareServer server;
        QString error;
        QVERIFY(!server.listen({ptyAddress(path)}, &error));
        QCOMPARE(error, QStringLiteral("cannot share on pty:%1: it is another program's link to "
                                       "%2 (Caelidor marks its own with %3); it is left as it is")
                            .arg(path, stale, dir.filePath("LCK..nexstar")));
        server.setOpen(true);
        QCOMPARE(linkTarget(path), stale);
        if (master >= 0) ::close(master);
    }

    void addressInUse() {
        ShareServer holder;
        QVERIFY(holder.listen({tcpAddress()}));
        const quint16 port = holder.tcpPorts()[0];
        ShareServer server;
        QString error;
        QVERIFY(!server.listen({tcpAddress(), tcpAddress("127.0.0.1", port)}, &error));
        QCOMPARE(error,
                 QStringLiteral("cannot listen on tcp://127.0.0.1:%1: Address already in use")
                     .arg(port));
        QVERIFY(server.tcpPorts().empty());
    }

    // A client that replies come to faster than it reads: kept, then sent in order.
    void slowReaderGetsEverything() {
        QTemporaryDir dir;
        const QString link = dir.filePath("nexstar");
        ShareServer server;
        QVERIFY(server.listen({ptyAddress(link)}));
        server.setOpen(true);
        QSignalSpy arrived(&server, &ShareServer::clientArrived);
        QSignalSpy left(&server, &ShareServer::clientLeft);
        auto program = Peer::pty(link);
        QVERIFY(program->write("Z"));
        QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 1, kWaitMs);
        const int id = arrived[0][0].toInt();

        // More than a pty holds (some 20 KiB here), less than the share keeps.
        const QByteArray replies = pattern(48 * 1024);
        for (int at = 0; at < replies.size(); at += 1024)
            server.send(id, replies.mid(at, 1024));
        QTRY_COMPARE_WITH_TIMEOUT(program->got().size(), replies.size(), kWaitMs);
        QCOMPARE(program->received, replies);
        QCOMPARE(left.size(), 0);
    }

    // One that leaves more than the share keeps is hung up, and told from the loop.
    void readerThatNeverReadsIsDropped() {
        QTemporaryDir dir;
        const QString link = dir.filePath("nexstar");
        ShareServer server;
        QVERIFY(server.listen({ptyAddress(link)}));
        server.setOpen(true);
        QSignalSpy arrived(&server, &ShareServer::clientArrived);
        QSignalSpy left(&server, &ShareServer::clientLeft);
        auto program = Peer::pty(link);
        QVERIFY(program->write("Z"));
        QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 1, kWaitMs);
        const int id = arrived[0][0].toInt();

        server.send(id, pattern(200 * 1024));
        QCOMPARE(left.size(), 0); // never from inside send()
        QCOMPARE(server.clientCount(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(left.size(), 1, kWaitMs);
        QCOMPARE(left[0][0].toInt(), id);
        program->got();
        QTRY_VERIFY_WITH_TIMEOUT(program->endedBy(0) || program->endedBy(EIO), kWaitMs);

        // A fresh pty behind the same link takes the next program.
        auto next = Peer::pty(link);
        QVERIFY(next->ok());
        QVERIFY(next->write("Z"));
        QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 2, kWaitMs);
    }

    // A client writing as fast as it can is read in bounded pieces; timers keep firing.
    void floodKeepsTheLoopTurning_data() { tcpAndPtyRows(); }
    void floodKeepsTheLoopTurning() {
        QFETCH(bool, pty);
        OpenShare share;
        QVERIFY(share.listening);
        ShareServer& server = share.server;
        auto peer = share.peer(pty);
        QVERIFY(peer->ok());
        const int fd = peer->fd();

        constexpr int kFlood = 1024 * 1024;
        const QByteArray flood = pattern(kFlood);
        QByteArray received;
        int largest = 0;
        int chunks = 0;
        connect(&server, &ShareServer::bytesFromClient, this, [&](int, const QByteArray& bytes) {
            ++chunks;
            received += bytes;
            largest = std::max(largest, int(bytes.size()));
        });
        LoopGapMeter meter;

        Flooder flooder(fd, pty, flood);
        QTRY_VERIFY_WITH_TIMEOUT(received.size() >= kFlood, 30000);
        QVERIFY(flooder.finish());
        qInfo("flood: %d chunks, largest %d bytes, longest gap %lld ms", chunks, largest,
              meter.longestMs());
        QCOMPARE(received, flood);
        QVERIFY2(largest <= 4096, qPrintable(QString::number(largest)));
        // 100 ms: ten ticks missed, far beyond a loaded machine's scheduling jitter, far
        // below what a loop held by the flood would show.
        QVERIFY2(meter.longestMs() < 100, qPrintable(QString::number(meter.longestMs())));
    }
};

QTEST_GUILESS_MAIN(ShareServerTest)
#include "ShareServerTest.moc"
