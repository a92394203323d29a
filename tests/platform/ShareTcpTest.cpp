// The share's TCP doors on both systems, its clients played with Qt's socket (the share
// itself uses the system's sockets): a round trip, the allow-list, watchers' own places, a
// paused client whose leaving is seen behind its unread bytes and whose bytes wait for its
// turn; pty: where the system has no pseudo-terminals.
#include "share/ShareServer.h"
#include "tests/support/Helpers.h"

#include <QEventLoop>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace caelidor;

namespace {

constexpr int kWaitMs = 5000;

// A client of the share; everything it does runs through the event loop the share uses.
class Client {
public:
    explicit Client(quint16 port) {
        QObject::connect(&socket_, &QTcpSocket::readyRead, [this] { got += socket_.readAll(); });
        QObject::connect(&socket_, &QTcpSocket::connected, [this] { everConnected_ = true; });
        socket_.connectToHost(QStringLiteral("127.0.0.1"), port);
    }
    // The connection was made (the share may have closed it since).
    bool connected() {
        return QTest::qWaitFor([this] { return everConnected_; }, kWaitMs);
    }
    void write(const QByteArray& bytes) {
        socket_.write(bytes);
        socket_.flush();
    }
    // Whether the share closed the connection it took (within the wait).
    bool closedByShare() {
        return QTest::qWaitFor(
            [this] {
                return everConnected_ && socket_.state() == QAbstractSocket::UnconnectedState;
            },
            kWaitMs);
    }
    bool open() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    quint16 localPort() const { return socket_.localPort(); }
    void close() { socket_.close(); }
    // Everything written has left this process.
    bool sent() {
        return QTest::qWaitFor([this] { return socket_.bytesToWrite() == 0; }, kWaitMs);
    }

    QByteArray got;

private:
    QTcpSocket socket_;
    bool everConnected_ = false;
};

// The share's log lines while it lives (the message alone).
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
    int count(const QString& part) const { return int(lines.filter(part).size()); }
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

ShareAddress parsed(const QString& text) {
    const ShareAddresses all = parseShareAddresses(text);
    ShareAddress address = all.addresses.at(0);
    address.port = 0;
    return address;
}

QByteArray pattern(int size) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char('A' + (i * 7 + i / 251) % 26);
    return bytes;
}

// CPU time the process takes while its event loop runs with nothing to do.
double idleCpuMs(int ms) {
    const double start = cpuSeconds();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return (cpuSeconds() - start) * 1e3;
}

} // namespace

class ShareTcpTest : public QObject {
    Q_OBJECT
private slots:
    void roundTrip() {
        ShareServer server;
        QString error;
        QVERIFY2(server.listen({parsed(QStringLiteral("tcp://127.0.0.1:1"))}, &error),
                 qPrintable(error));
        server.setOpen(true);
        QSignalSpy arrived(&server, &ShareServer::clientArrived);
        QSignalSpy bytesIn(&server, &ShareServer::bytesFromClient);
        QSignalSpy left(&server, &ShareServer::clientLeft);

        Client client(server.tcpPorts().at(0));
        QVERIFY(client.connected());
        QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 1, kWaitMs);
        const int id = arrived[0][0].toInt();
        QCOMPARE(arrived[0][1].toString(),
                 QStringLiteral("127.0.0.1:%1").arg(client.localPort()));
        QCOMPARE(arrived[0][2].toBool(), false);

        client.write("Z");
        QTRY_COMPARE_WITH_TIMEOUT(bytesIn.size(), 1, kWaitMs);
        QCOMPARE(bytesIn[0][0].toInt(), id);
        QCOMPARE(bytesIn[0][1].toByteArray(), QByteArray("Z"));
        server.send(id, "12AB,4000#");
        QTRY_COMPARE_WITH_TIMEOUT(client.got, QByteArray("12AB,4000#"), kWaitMs);

        client.close();
        QTRY_COMPARE_WITH_TIMEOUT(left.size(), 1, kWaitMs);
        QCOMPARE(left[0][0].toInt(), id);
        QCOMPARE(server.clientCount(), 0);
    }

    // A connection from an address the list leaves out is closed at accept, before a byte
    // of it reaches the line, and logged.
    void allowList_data() {
        QTest::addColumn<QString>("allow");
        QTest::addColumn<bool>("admitted");
        QTest::newRow("the one address shut out") << "!127.0.0.1" << false;
        QTest::newRow("a network that holds it") << "127.0.0.0/30" << true;
    }
    void allowList() {
        QFETCH(QString, allow);
        QFETCH(bool, admitted);
        ShareLog log;
        ShareServer server;
        QVERIFY(server.listen({parsed(QStringLiteral("tcp://127.0.0.1:1?allow=") + allow)}));
        server.setOpen(true);
        QSignalSpy arrived(&server, &ShareServer::clientArrived);
        QSignalSpy bytesIn(&server, &ShareServer::bytesFromClient);
        const quint16 port = server.tcpPorts().at(0);

        Client client(port);
        QVERIFY(client.connected());
        client.write("e");
        if (admitted) {
            QTRY_COMPARE_WITH_TIMEOUT(bytesIn.size(), 1, kWaitMs);
            QVERIFY(client.open());
        } else {
            QVERIFY(client.closedByShare());
            QCOMPARE(client.got, QByteArray());
        }
        QCOMPARE(arrived.size(), admitted ? 1 : 0);
        QCOMPARE(bytesIn.size(), admitted ? 1 : 0);
        QCOMPARE(log.count(QStringLiteral("refused: 127.0.0.1 is not on the allow-list of "
                                          "tcp://127.0.0.1:%1")
                               .arg(port)),
                 admitted ? 0 : 1);
    }

    // Watchers come through a read-only address and have places of their own: one more than
    // they have is closed, while a program that may move the mount still gets in.
    void watchersHaveTheirOwnPlaces() {
        ShareServer server;
        QVERIFY(server.listen({parsed(QStringLiteral("tcp://127.0.0.1:1?read-only")),
                               parsed(QStringLiteral("tcp://127.0.0.1:1"))}));
        server.setOpen(true);
        QSignalSpy arrived(&server, &ShareServer::clientArrived);
        const quint16 watchPort = server.tcpPorts().at(0);
        std::vector<std::unique_ptr<Client>> watchers;
        for (int i = 0; i < ShareServer::kMaxWatchers; ++i) {
            watchers.push_back(std::make_unique<Client>(watchPort));
            QVERIFY(watchers.back()->connected());
            QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), i + 1, kWaitMs);
            QCOMPARE(arrived.last()[2].toBool(), true);
        }
        Client extra(watchPort);
        QVERIFY(extra.closedByShare());
        QCOMPARE(arrived.size(), ShareServer::kMaxWatchers);

        Client mover(server.tcpPorts().at(1));
        QVERIFY(mover.connected());
        QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), ShareServer::kMaxWatchers + 1, kWaitMs);
        QCOMPARE(arrived.last()[2].toBool(), false);
        QCOMPARE(server.clientCount(), ShareServer::kMaxWatchers + 1);
    }

    // A paused client is not read, yet its leaving is seen at once, even behind bytes it
    // wrote after the pause (more than one read takes), which are never delivered; and no
    // watch is left spinning.
    void pausedClientLeaving_data() {
        QTest::addColumn<int>("unread");
        QTest::newRow("nothing unread") << 0;
        QTest::newRow("a frame unread") << 1;
        QTest::newRow("more than one read unread") << 3 * 4096 + 5;
    }
    void pausedClientLeaving() {
        QFETCH(int, unread);
        ShareServer server;
        QVERIFY(server.listen({parsed(QStringLiteral("tcp://127.0.0.1:1"))}));
        server.setOpen(true);
        QSignalSpy arrived(&server, &ShareServer::clientArrived);
        QSignalSpy bytesIn(&server, &ShareServer::bytesFromClient);
        QSignalSpy left(&server, &ShareServer::clientLeft);
        Client client(server.tcpPorts().at(0));
        QVERIFY(client.connected());
        QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 1, kWaitMs);
        const int id = arrived[0][0].toInt();

        server.pauseReading(id, true);
        if (unread > 0) {
            client.write(pattern(unread));
            QVERIFY(client.sent());
        }
        client.close();
        QTRY_COMPARE_WITH_TIMEOUT(left.size(), 1, kWaitMs);
        QCOMPARE(left[0][0].toInt(), id);
        QCOMPARE(server.clientCount(), 0);
        const double cpuMs = idleCpuMs(300);
        QVERIFY2(cpuMs < 100, qPrintable(QString::number(cpuMs)));
        QCOMPARE(left.size(), 1);
        QCOMPARE(bytesIn.size(), 0);
    }

    // What a paused client wrote waits for its turn: nothing of it while paused (another
    // client is served meanwhile), all of it, in order, once resumed.
    void pausedClientIsReadOnceResumed() {
        ShareServer server;
        QVERIFY(server.listen({parsed(QStringLiteral("tcp://127.0.0.1:1"))}));
        server.setOpen(true);
        QSignalSpy arrived(&server, &ShareServer::clientArrived);
        QByteArray fromPaused;
        QByteArray fromOther;
        int pausedId = 0;
        connect(&server, &ShareServer::bytesFromClient, this,
                [&](int id, const QByteArray& bytes) {
                    (id == pausedId ? fromPaused : fromOther) += bytes;
                });
        Client paused(server.tcpPorts().at(0));
        QVERIFY(paused.connected());
        QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 1, kWaitMs);
        pausedId = arrived[0][0].toInt();
        Client other(server.tcpPorts().at(0));
        QVERIFY(other.connected());
        QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 2, kWaitMs);

        server.pauseReading(pausedId, true);
        const QByteArray bytes = pattern(5 * 4096 + 17);
        paused.write(bytes);
        QVERIFY(paused.sent());
        // The other client's bytes come through after the paused one's were sent.
        other.write("E");
        QTRY_COMPARE_WITH_TIMEOUT(fromOther, QByteArray("E"), kWaitMs);
        QCOMPARE(fromPaused, QByteArray());

        server.pauseReading(pausedId, false);
        QTRY_COMPARE_WITH_TIMEOUT(fromPaused.size(), bytes.size(), kWaitMs);
        QCOMPARE(fromPaused, bytes);
        QCOMPARE(server.clientCount(), 2);
    }

    // pty: where the system has pseudo-terminals, a refusal that names the way instead
    // where it has none (Windows): a null-modem pair (com0com) or a tcp:// address.
    void ptyAddress() {
        QTemporaryDir dir;
        ShareServer server;
        QString error;
        const bool listening =
            server.listen({ShareAddress::pty(dir.filePath(QStringLiteral("nexstar")))}, &error);
        if (CAELIDOR_PTYS) {
            QVERIFY2(listening, qPrintable(error));
            return;
        }
        QVERIFY(!listening);
        QVERIFY2(error.startsWith(QStringLiteral("cannot share on pty:%1: ")
                                      .arg(dir.filePath(QStringLiteral("nexstar")))),
                 qPrintable(error));
        QVERIFY2(error.contains(QLatin1String("com0com")) && error.contains(QLatin1String("tcp://")),
                 qPrintable(error));
        QCOMPARE(server.tcpPorts().size(), size_t(0));
    }
};

QTEST_GUILESS_MAIN(ShareTcpTest)
#include "ShareTcpTest.moc"
