#include "link/ShareTcpListener.h"

#include "link/ShareChannel.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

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
    return QString::fromLocal8Bit(::strerror(code));
}

// Tells the kernel to give up on a peer that stopped answering, see kDeadPeerSeconds.
bool watchForDeadPeer(int fd) {
    const auto set = [fd](int level, int name, int value) {
        return ::setsockopt(fd, level, name, &value, sizeof value) == 0;
    };
    return set(SOL_SOCKET, SO_KEEPALIVE, 1) &&
           set(IPPROTO_TCP, TCP_KEEPIDLE, ShareTcpListener::kKeepIdleSeconds) &&
           set(IPPROTO_TCP, TCP_KEEPINTVL, ShareTcpListener::kKeepIntervalSeconds) &&
           set(IPPROTO_TCP, TCP_KEEPCNT, ShareTcpListener::kKeepCount) &&
           set(IPPROTO_TCP, TCP_USER_TIMEOUT, ShareTcpListener::kUserTimeoutMs);
}

} // namespace

QString socketAddressText(const sockaddr* address, unsigned size) {
    char host[NI_MAXHOST] = "?";
    char service[NI_MAXSERV] = "?";
    ::getnameinfo(address, socklen_t(size), host, sizeof host, service, sizeof service,
                  NI_NUMERICHOST | NI_NUMERICSERV);
    const QString name = QString::fromLatin1(host);
    return (address->sa_family == AF_INET6 ? '[' + name + ']' : name) + ':' +
           QString::fromLatin1(service);
}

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
        ::close(socket.fd);
    }
    sockets_.clear();
}

bool ShareTcpListener::listen(QString* problem) {
    QString host = address_.host.isEmpty() ? kLoopback : address_.host;
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    const QString where = shareAddressText(ShareAddress::tcp(host, address_.port));

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const QByteArray service = QByteArray::number(address_.port);
    if (const int status =
            ::getaddrinfo(host.toUtf8().constData(), service.constData(), &hints, &found)) {
        *problem = QStringLiteral("cannot listen on %1: %2")
                       .arg(where, QString::fromLocal8Bit(::gai_strerror(status)));
        return false;
    }
    // A name may give both families (localhost): each gets a listener on the same port.
    // A family the machine lacks is no failure while the other one works.
    quint16 port = address_.port;
    int failure = 0;
    bool open = false; // reachable from beyond this computer
    for (const addrinfo* candidate = found; candidate; candidate = candidate->ai_next) {
        sockaddr_storage address{};
        std::memcpy(&address, candidate->ai_addr, candidate->ai_addrlen);
        if (address.ss_family == AF_INET)
            reinterpret_cast<sockaddr_in&>(address).sin_port = htons(port);
        else if (address.ss_family == AF_INET6)
            reinterpret_cast<sockaddr_in6&>(address).sin6_port = htons(port);
        const int fd =
            ::socket(candidate->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            if (errno != EAFNOSUPPORT) failure = errno;
            continue;
        }
        const int on = 1;
        // A restart must not wait for the last run's connections to time out.
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_storage bound{};
        socklen_t size = sizeof bound;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), candidate->ai_addrlen) != 0 ||
            ::listen(fd, kBacklog) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size) != 0) {
            if (errno != EADDRNOTAVAIL && errno != EAFNOSUPPORT) failure = errno;
            ::close(fd);
            continue;
        }
        port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                                 : reinterpret_cast<sockaddr_in&>(bound).sin_port);
        Socket socket{fd, new QSocketNotifier(fd, QSocketNotifier::Read, this)};
        connect(socket.notifier, &QSocketNotifier::activated, this,
                [this, socket] { onAcceptable(socket); });
        sockets_.push_back(socket);
        const QString text = socketAddressText(reinterpret_cast<sockaddr*>(&bound), size);
        qCInfo(lcShare).noquote() << "listening on" << text;
        const auto local = peerAddress(text.left(text.lastIndexOf(QLatin1Char(':')))
                                           .remove(QLatin1Char('['))
                                           .remove(QLatin1Char(']')));
        open = open || !local || !isLoopback(*local);
    }
    ::freeaddrinfo(found);
    port_ = port;
    place_ = shareAddressText(ShareAddress::tcp(host, port_));
    if (failure != 0 || sockets_.empty()) {
        close();
        *problem = QStringLiteral("cannot listen on %1: %2")
                       .arg(where, errorText(failure ? failure : EADDRNOTAVAIL));
        return false;
    }
    if (open && address_.allow.empty() && !address_.readOnly)
        qCWarning(lcShare).noquote()
            << QStringLiteral("warning: %1 has no allow-list: anyone who can reach it may move "
                              "the telescope")
                   .arg(place_);
    return true;
}

bool ShareTcpListener::refused(const sockaddr* address, unsigned size, const QString& peer) {
    if (address_.allow.empty()) return false;
    char host[NI_MAXHOST] = {};
    ::getnameinfo(address, socklen_t(size), host, sizeof host, nullptr, 0, NI_NUMERICHOST);
    const QString text = QString::fromLatin1(host);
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
        sockaddr_storage address{};
        socklen_t size = sizeof address;
        const int fd = ::accept4(socket.fd, reinterpret_cast<sockaddr*>(&address), &size,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            qCWarning(lcShare).noquote() << "cannot accept a connection:" << errorText(errno);
            socket.notifier->setEnabled(false);
            QTimer::singleShot(kAcceptRetryMs, this, [this, socket] {
                for (const Socket& held : sockets_)
                    if (held.fd == socket.fd) held.notifier->setEnabled(true);
            });
            return;
        }
        const QString peer = socketAddressText(reinterpret_cast<sockaddr*>(&address), size);
        if (refused(reinterpret_cast<sockaddr*>(&address), size, peer)) {
            // Before a byte is read from it: nothing it sent reaches the line.
            ShareChannel::closeConnection(fd);
            continue;
        }
        // Each frame is a few bytes: send replies now, not after the next one.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (!watchForDeadPeer(fd)) {
            const QString why = errorText(errno);
            qCWarning(lcShare).noquote()
                << "connection from" << peer << "is not watched for a dead peer:" << why;
        }
        emit accepted(fd, peer);
    }
}

} // namespace caelidor
