// Where the share takes TCP connections: the listening sockets of one tcp:// address (a
// name may give one per family), the accept loop, and each connection made ready to
// carry a few bytes at a time and to be given up once its peer vanished.
#pragma once

#include "link/ShareAddress.h"
#include "platform/ShareSocket.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <vector>

class QSocketNotifier;

namespace caelidor {

class ShareTcpListener : public QObject {
    Q_OBJECT
public:
    // A program whose network vanished must be dropped within kDeadPeerSeconds (15 s):
    // it may have left a slew running, stopped for it once it is seen gone, and it holds
    // a place. The kernel gives up on an idle connection after kKeepIdleSeconds (5 s)
    // and kKeepCount (3) unanswered probes kKeepIntervalSeconds (2 s) apart, 11 s in
    // all, and on one whose replies go unacknowledged after kUserTimeoutMs (10 s). The
    // same figures as the program's own link to a bridge (platform/TcpLink). Worst
    // effect: a client on a link that loses three probes in a row (11 s of a lossy WiFi)
    // is dropped and must connect again.
    static constexpr int kKeepIdleSeconds = 5;
    static constexpr int kKeepIntervalSeconds = 2;
    static constexpr int kKeepCount = 3;
    static constexpr int kUserTimeoutMs = 10000;
    static constexpr int kDeadPeerSeconds = 15;

    // Milliseconds on a monotonic clock.
    using Clock = std::function<qint64()>;

    // A refused address is logged once a minute (60 s), and at most 1024 addresses are
    // remembered for that: a scan from a whole network logs each address once a minute,
    // never without end, and past the 1024th the memory starts over (its worst effect:
    // a few lines more in the log).
    static constexpr qint64 kRefusalLogEveryMs = 60 * 1000;
    static constexpr std::size_t kMaxRefusalsRemembered = 1024;

    explicit ShareTcpListener(ShareAddress address, Clock clock, QObject* parent = nullptr);
    ~ShareTcpListener() override; // closes the listening sockets

    // Binds every address the host gives; false with *problem (a whole message) when
    // none could be used or one failed for another reason than a missing family. A
    // listener beyond loopback that lets anyone in (no allow-list, not read-only) says so
    // once, as a warning.
    bool listen(QString* problem);
    // Stops taking connections; safe from inside accepted().
    void close();

    const ShareAddress& address() const { return address_; }
    // The port listened on (the kernel's choice when the address gave 0).
    quint16 port() const { return port_; }

signals:
    // A connection taken in (one the allow-list refuses never is): non-blocking, close-on-exec,
    // TCP_NODELAY, watched for a dead peer. The receiver owns fd. peer: "127.0.0.1:40522" or
    // "[::1]:40522".
    void accepted(caelidor::ShareHandle fd, QString peer);

private:
    struct Socket {
        ShareHandle fd;
        QSocketNotifier* notifier;
    };
    void onAcceptable(Socket socket);
    // host: the peer's numeric address alone.
    bool refused(const QString& host, const QString& peer);

    ShareAddress address_;
    Clock clock_;
    std::map<QString, qint64> refusalLogged_; // host: when last logged
    std::vector<Socket> sockets_;
    quint16 port_ = 0;
    QString place_; // "tcp://0.0.0.0:4030", for the log
};

} // namespace caelidor
