#include "share/ShareTcpListener.h"

#include "share/ShareChannel.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

namespace caelidor {

Q_DECLARE_LOGGING_CATEGORY(lcShare)

namespace {

const QString kLoopback = QStringLiteral("127.0.0.1");
// Connections the kernel completes before we accept them: 8, enough for the few programs
// of an observing night connecting at once. Worst effect: past it the kernel drops a new
// connection's SYN and its program waits a second for the retry.
constexpr int kBacklog = 8;
// 16 connections accepted per wake-up, so a burst of them never holds the window; the
// rest wait in the backlog for the next turn of the loop.
constexpr int kMaxAcceptsPerEvent = 16;
// Out of file descriptors, the waiting connection stays queued and the listener would
// wake us without end: 200 ms before trying again. Worst effect: a connection waits
// that long after descriptors are free again.
constexpr int kAcceptRetryMs = 200;

static_assert(ShareTcpListener::kKeepIdleSeconds +
                      ShareTcpListener::kKeepCount * ShareTcpListener::kKeepIntervalSeconds <=
                  ShareTcpListener::kDeadPeerSeconds &&
              ShareTcpListener::kUserTimeoutMs <= ShareTcpListener::kDeadPeerSeconds * 1000);

QString errorText(int code) {
    return shareSocket::errorText(code);
}

} // namespace

ShareTcpListener::ShareTcpListener(ShareAddress address, Clock clock, QObject* parent)
    : QObject(parent), address_(std::move(address)), clock_(std::move(clock)) {}

ShareTcpListener::~ShareTcpListener() {
    close();
}

void ShareTcpListener::close() {
    for (Socket& socket : sockets_) {
        socket.notifier->setEnabled(false);
        socket.notifier->disconnect();
        // It may be delivering its own signal right now.
        socket.notifier->deleteLater();
        shareSocket::closeDescriptor(socket.fd);
    }
    sockets_.clear();
}

bool ShareTcpListener::listen(QString* problem) {
    QString host = address_.host.isEmpty() ? kLoopback : address_.host;
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    const QString where = shareAddressText(ShareAddress::tcp(host, address_.port));

    // A name may give both families (localhost): each gets a listener on the same port.
    // A family the machine lacks is no failure while the other one works.
    quint16 port = address_.port;
    std::vector<shareSocket::Listening> listening;
    QString why;
    if (!shareSocket::listenAll(host, &port, kBacklog, &listening, &why)) {
        *problem = QStringLiteral("cannot listen on %1: %2").arg(where, why);
        return false;
    }
    bool open = false; // reachable from beyond this computer
    for (const shareSocket::Listening& made : listening) {
        Socket socket{made.handle, new QSocketNotifier(made.handle, QSocketNotifier::Read, this)};
        connect(socket.notifier, &QSocketNotifier::activated, this,
                [this, socket] { onAcceptable(socket); });
        sockets_.push_back(socket);
        const QString& text = made.local;
        qCInfo(lcShare).noquote() << "listening on" << text;
        const auto local = peerAddress(text.left(text.lastIndexOf(QLatin1Char(':')))
                                           .remove(QLatin1Char('['))
                                           .remove(QLatin1Char(']')));
        open = open || !local || !isLoopback(*local);
    }
    port_ = port;
    place_ = shareAddressText(ShareAddress::tcp(host, port_));
    if (open && address_.allow.empty() && !address_.readOnly)
        qCWarning(lcShare).noquote()
            << QStringLiteral("warning: %1 has no allow-list: anyone who can reach it may move "
                              "the telescope")
                   .arg(place_);
    return true;
}

bool ShareTcpListener::refused(const QString& host, const QString& peer) {
    if (address_.allow.empty()) return false;
    const QString& text = host;
    const auto from = peerAddress(text);
    if (from && admits(address_.allow, *from)) return false;
    const qint64 now = clock_();
    if (refusalLogged_.size() >= kMaxRefusalsRemembered)
        std::erase_if(refusalLogged_, [now](const auto& entry) {
            return now - entry.second >= kRefusalLogEveryMs;
        });
    if (refusalLogged_.size() >= kMaxRefusalsRemembered) refusalLogged_.clear();
    const auto logged = refusalLogged_.find(text);
    if (logged == refusalLogged_.end() || now - logged->second >= kRefusalLogEveryMs) {
        refusalLogged_[text] = now;
        qCWarning(lcShare).noquote() << "connection from" << peer << "refused:" << text
                                     << "is not on the allow-list of" << place_;
    }
    return true;
}

void ShareTcpListener::onAcceptable(Socket socket) {
    QPointer<ShareTcpListener> alive(this);
    const auto listening = [this, &alive, &socket] {
        if (!alive) return false;
        for (const Socket& held : sockets_)
            if (held.fd == socket.fd) return true;
        return false;
    };
    for (int taken = 0; taken < kMaxAcceptsPerEvent && listening(); ++taken) {
        ShareHandle fd = kNoShareHandle;
        QString peer;
        QString host;
        int code = 0;
        switch (shareSocket::acceptOne(socket.fd, &fd, &peer, &host, &code)) {
        case shareSocket::Accept::Taken:
            break;
        case shareSocket::Accept::None:
            return;
        case shareSocket::Accept::Failed:
            qCWarning(lcShare).noquote() << "cannot accept a connection:" << errorText(code);
            socket.notifier->setEnabled(false);
            QTimer::singleShot(kAcceptRetryMs, this, [this, socket] {
                for (const Socket& held : sockets_)
                    if (held.fd == socket.fd) held.notifier->setEnabled(true);
            });
            return;
        }
        if (refused(host, peer)) {
            // Before a byte is read from it: nothing it sent reaches the line.
            ShareChannel::closeConnection(fd);
            continue;
        }
        // Each frame is a few bytes: send replies now, not after the next one.
        shareSocket::sendAtOnce(fd);
        if (!shareSocket::watchForDeadPeer(fd, kKeepIdleSeconds, kKeepIntervalSeconds, kKeepCount,
                                           kUserTimeoutMs, &code)) {
            const QString why = errorText(code);
            qCWarning(lcShare).noquote()
                << "connection from" << peer << "is not watched for a dead peer:" << why;
        }
        emit accepted(fd, peer);
    }
}

} // namespace caelidor
