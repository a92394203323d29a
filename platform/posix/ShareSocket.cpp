// The share's sockets on Linux: POSIX sockets, poll() for a peer already gone, and an
// epoll set for the departure of a client not being read (EPOLLRDHUP sees an end of
// stream behind unread bytes).
#include "platform/ShareSocket.h"

#include "platform/ShareSocketParts.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace caelidor::shareSocket {

namespace {

int fdOf(ShareHandle handle) {
    return int(handle);
}

// The numeric flags keep getnameinfo from asking a name server, which could block. If it fails,
// the "?" placeholders stand in for host and port.
QString addressOf(const sockaddr* address, socklen_t size, QString* hostOnly = nullptr) {
    char host[NI_MAXHOST] = "?";
    char service[NI_MAXSERV] = "?";
    ::getnameinfo(address, size, host, sizeof host, service, sizeof service,
                  NI_NUMERICHOST | NI_NUMERICSERV);
    const QString name = QString::fromLatin1(host);
    if (hostOnly) *hostOnly = name;
    return addressText(name, QString::fromLatin1(service), address->sa_family == AF_INET6);
}

// An epoll descriptor is itself readable while an event in its set is pending, which lets an
// ordinary QSocketNotifier watch for a hang-up. The watch owns the epoll descriptor and closes it,
// but only borrows fd_.
class EpollWatch : public DepartureWatch {
public:
    EpollWatch(int epoll, int fd, bool pty, QObject* context, std::function<void(int)> departed)
        : epoll_(epoll), fd_(fd), pty_(pty), departed_(std::move(departed)),
          notifier_(new QSocketNotifier(epoll, QSocketNotifier::Read, context)) {
        QObject::connect(notifier_, &QSocketNotifier::activated, context, [this] { onEvent(); });
    }
    ~EpollWatch() override {
        notifier_->setEnabled(false);
        notifier_->disconnect();
        // It may be delivering its own signal right now.
        notifier_->deleteLater();
        ::close(epoll_);
    }
    // Nothing to do when bytes arrive: the epoll set sees the departure without the stream being
    // read.
    void readable() override {}

private:
    void onEvent() {
        epoll_event event{};
        // The zero timeout keeps a wake-up without an event from blocking the event loop; the
        // notifier then stays enabled for the next one.
        if (::epoll_wait(epoll_, &event, 1, 0) != 1) return;
        // Reported once: a hang-up still in the set would be reported without end.
        notifier_->setEnabled(false);
        // Stays 0 for an orderly end of stream. Only a socket has an SO_ERROR to ask for, so a pty
        // reports 0 as well.
        int code = 0;
        if (!pty_ && (event.events & EPOLLERR)) {
            socklen_t size = sizeof code;
            ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &code, &size);
        }
        // It may destroy this watch, and with it departed_.
        const auto departed = departed_;
        departed(code);
    }

    int epoll_;
    int fd_;
    bool pty_;
    std::function<void(int)> departed_;
    // Its parent is context, yet the destructor still uses it, so the watch must be destroyed
    // before context is.
    QSocketNotifier* notifier_;
};

} // namespace

QString errorText(int code) {
    return QString::fromLocal8Bit(::strerror(code));
}

// Opens one listener for each address the host resolves to, as far as the system allows. The port
// goes in and out: with *port 0 the first bind may get 40123, which is written back so that later
// candidates ask for 40123 too.
bool listenAll(const QString& host, quint16* port, int backlog, std::vector<Listening>* out,
               QString* problem) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const QByteArray service = QByteArray::number(*port);
    // getaddrinfo has error codes of its own, hence gai_strerror rather than errorText. On failure
    // there is no list to free.
    if (const int status =
            ::getaddrinfo(host.toUtf8().constData(), service.constData(), &hints, &found)) {
        *problem = QString::fromLocal8Bit(::gai_strerror(status));
        return false;
    }
    std::vector<Listening> made;
    int failure = 0;
    for (const addrinfo* candidate = found; candidate; candidate = candidate->ai_next) {
        sockaddr_storage address{};
        std::memcpy(&address, candidate->ai_addr, candidate->ai_addrlen);
        // The resolved address carries the port first asked for, so the current *port is put in
        // its place, in a copy that has room for either family.
        if (address.ss_family == AF_INET)
            reinterpret_cast<sockaddr_in&>(address).sin_port = htons(*port);
        else if (address.ss_family == AF_INET6)
            reinterpret_cast<sockaddr_in6&>(address).sin6_port = htons(*port);
        const int fd =
            ::socket(candidate->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            // A system without IPv6, say, is no failure while other candidates remain.
            if (errno != EAFNOSUPPORT) failure = errno;
            continue;
        }
        const int on = 1;
        // A restart must not wait for the last run's connections to time out.
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_storage bound{};
        socklen_t size = sizeof bound;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), candidate->ai_addrlen) != 0 ||
            ::listen(fd, backlog) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size) != 0) {
            // errno belongs to the first of the three calls that failed and must be read before
            // close can change it. An address this machine does not have is passed over, and a
            // later failure replaces an earlier one.
            if (errno != EADDRNOTAVAIL && errno != EAFNOSUPPORT) failure = errno;
            ::close(fd);
            continue;
        }
        *port = ntohs(bound.ss_family == AF_INET6
                          ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                          : reinterpret_cast<sockaddr_in&>(bound).sin_port);
        made.push_back({fd, addressOf(reinterpret_cast<sockaddr*>(&bound), size)});
    }
    ::freeaddrinfo(found);
    return keepListening(made, failure, EADDRNOTAVAIL, out, problem);
}

// *code is set only for Failed. None means the queue is empty, so a caller can repeat the call
// until then.
Accept acceptOne(ShareHandle listener, ShareHandle* handle, QString* peer, QString* peerHost,
                 int* code) {
    for (;;) {
        sockaddr_storage address{};
        socklen_t size = sizeof address;
        const int fd = ::accept4(fdOf(listener), reinterpret_cast<sockaddr*>(&address), &size,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            *handle = fd;
            *peer = addressOf(reinterpret_cast<sockaddr*>(&address), size, peerHost);
            return Accept::Taken;
        }
        // ECONNABORTED means that this client left while still queued; the next one may be waiting
        // behind it.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return Accept::None;
        *code = errno;
        return Accept::Failed;
    }
}

// Turns off Nagle's algorithm, which would hold small writes back to merge them. The result is
// ignored, as the connection works without it, only with more delay.
void sendAtOnce(ShareHandle handle) {
    const int on = 1;
    ::setsockopt(fdOf(handle), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The keepalive probes find a silent peer on an idle line: 30, 10 and 3 would mean a first probe
// after 30 seconds and three probes 10 seconds apart. The user timeout limits how long sent data
// may go unacknowledged, and on Linux also overrides the probe count.
bool watchForDeadPeer(ShareHandle handle, int idleSeconds, int intervalSeconds, int count,
                      int userTimeoutMs, int* code) {
    const int fd = fdOf(handle);
    const auto set = [fd](int level, int name, int value) {
        return ::setsockopt(fd, level, name, &value, sizeof value) == 0;
    };
    // The chain stops at the first refusal, so errno is that option's, and the options set before
    // it stay set.
    if (set(SOL_SOCKET, SO_KEEPALIVE, 1) && set(IPPROTO_TCP, TCP_KEEPIDLE, idleSeconds) &&
        set(IPPROTO_TCP, TCP_KEEPINTVL, intervalSeconds) && set(IPPROTO_TCP, TCP_KEEPCNT, count) &&
        set(IPPROTO_TCP, TCP_USER_TIMEOUT, userTimeoutMs))
        return true;
    *code = errno;
    return false;
}

// The size must be above 0, since a read of 0 bytes is taken as the end of the stream. An
// interrupted read counts as WouldBlock, leaving the retry to the caller.
Io readSome(ShareHandle handle, char* buffer, qsizetype size, qsizetype* count, int* code) {
    const ssize_t n = ::read(fdOf(handle), buffer, size_t(size));
    if (n > 0) {
        *count = qsizetype(n);
        return Io::Done;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return Io::WouldBlock;
    *code = n < 0 ? errno : 0;
    return n < 0 ? Io::Failed : Io::Ended;
}

// May take only part of the bytes: *count says how many, and the caller keeps the rest. The size
// must be above 0, as a write of 0 is reported as EIO.
Io writeSome(ShareHandle handle, bool socket, const char* bytes, qsizetype size,
             qsizetype* count, int* code) {
    for (;;) {
        // A pty never raises SIGPIPE; a socket must be told not to.
        const ssize_t n = socket ? ::send(fdOf(handle), bytes, size_t(size), MSG_NOSIGNAL)
                                 : ::write(fdOf(handle), bytes, size_t(size));
        if (n > 0) {
            *count = qsizetype(n);
            return Io::Done;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Io::WouldBlock;
        *code = n < 0 ? errno : EIO;
        return Io::Failed;
    }
}

void closeDescriptor(ShareHandle handle) {
    ::close(fdOf(handle));
}

// Looks without waiting or consuming anything, so it can be true while the peer's last bytes are
// still unread.
bool peerHasLeft(ShareHandle handle, bool pty) {
    // POLLRDHUP: a peer's end of stream; POLLHUP, always reported: a reset, or a pty
    // whose slave nobody holds any more.
    pollfd p{fdOf(handle), short(pty ? 0 : POLLRDHUP), 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

std::unique_ptr<DepartureWatch> watchDeparture(ShareHandle handle, bool pty, QObject* context,
                                               QSocketNotifier*, QByteArray*, qsizetype,
                                               std::function<void(int code)> departed,
                                               QString* problem) {
    const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll < 0) {
        *problem = errorText(errno);
        return nullptr;
    }
    // EPOLLRDHUP for a peer's end of stream; EPOLLHUP, always reported, for a reset and
    // for a pty master whose slave nobody holds any more.
    epoll_event event{};
    // EPOLLIN is left out so that unread bytes do not wake the watch.
    event.events = EPOLLRDHUP;
    if (::epoll_ctl(epoll, EPOLL_CTL_ADD, fdOf(handle), &event) != 0) {
        *problem = errorText(errno);
        ::close(epoll);
        return nullptr;
    }
    // From here the watch closes the epoll descriptor; the handle stays the caller's to close.
    return std::make_unique<EpollWatch>(epoll, fdOf(handle), pty, context, std::move(departed));
}

} // namespace caelidor::shareSocket
